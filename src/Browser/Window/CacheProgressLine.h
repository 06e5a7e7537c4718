// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vt {

// The line of the sidebar's thumbnail progress strip: "Cache: N in queue", then the levels
// being generated and the file the cache works on; empty when all is idle.
// `queued` is the cache's two work lists together, `pending` the background scheduler's
// backlog, `generating` the levels under way, `currentPath` the image being processed.
std::string cacheProgressLine(std::int64_t queued, std::int64_t pending, std::int64_t generating,
                              const std::optional<std::string>& currentPath);

}  // namespace vt
