// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace vt {

// What writing one scan delta did; an entry counts once under each change it carries.
struct ScanApplyCounts {
    std::int64_t newCount = 0;
    std::int64_t content = 0;
    std::int64_t moved = 0;
    std::int64_t xmp = 0;
    std::int64_t deleted = 0;
    bool folderIsNew = false;
    // Photo records fetched before their photo was here that this scan's photos now match.
    std::int64_t recordsToRecheck = 0;

    // "+3 ~0 →1 xmp2 -0"
    std::string summary() const;
    bool operator==(const ScanApplyCounts&) const = default;
};

}  // namespace vt
