// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/CacheStatus.h"

#include <string>

namespace vt {

// What the thumbnail-generation pill says for one published cache status.
struct CacheStatusPillText {
    bool busy = false;
    std::string job;      // busy: the current job, or "…" before one has started
    std::string counts;   // busy: "<queued> queued · <completed> done[ · <failed> failed]"
    std::string tooltip;

    static CacheStatusPillText of(const CacheStatus& status);
};

inline constexpr const char* kCacheOKText = "Cache OK";

}  // namespace vt
