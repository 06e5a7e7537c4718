// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/Status/CacheStatus.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vt {

// What the thumbnail-generation pill says for one published cache status.
struct CacheStatusPillText {
    bool busy = false;
    std::string job;      // busy: the current job, or "…" before one has started
    std::string counts;   // busy: "<queued> queued · <completed> done[ · <failed> failed]"
    std::string tooltip;

    bool operator==(const CacheStatusPillText&) const = default;

    // `waiting`: the backlog as the log panel and the sidebar's progress line count it (the
    // cache's work lists plus the background scheduler's), so all three say the same; absent,
    // the status's own queue count.
    static CacheStatusPillText of(const CacheStatus& status, std::optional<std::int64_t> waiting = std::nullopt);
};

inline constexpr const char* kCacheOKText = "Cache OK";

}  // namespace vt
