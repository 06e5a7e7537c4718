// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/Keys/Resolution.h"
#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <optional>

namespace vt {

// One level of one image, as the log window's cache state view shows it.
struct CacheEntryInfo {
    Resolution resolution = Resolution::tiny;
    bool exists = false;            // valid for the image's current develop state, not merely on disk
    std::int64_t bytes = 0;         // 0 when there is no file or no size
    std::optional<Date> modified;   // absent when there is no file

    bool operator==(const CacheEntryInfo&) const = default;
};

}  // namespace vt
