// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vt {

// What the thumbnail-generation status pill shows.
struct CacheStatus {
    std::int64_t queued = 0;             // single items plus batches waiting
    std::optional<std::string> current;  // "<file> → <size>px" of the single level being generated
    std::int64_t completed = 0;          // levels completed since the queue last went idle
    std::int64_t failed = 0;             // single levels that failed finally since then

    bool operator==(const CacheStatus&) const = default;
};

}  // namespace vt
