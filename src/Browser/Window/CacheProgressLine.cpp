// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Window/CacheProgressLine.h"

#include <filesystem>

namespace vt {

// Builds the progress text from the counts and the file name, leaving out idle parts: 3 queued, 2
// pending, 1 generating and "/a/b.jpg" give "Cache: 5 in queue · 1 running · b.jpg".
std::string cacheProgressLine(std::int64_t queued, std::int64_t pending, std::int64_t generating,
                              const std::optional<std::string>& currentPath) {
    const std::int64_t total = queued + pending;
    const bool hasPath = currentPath && !currentPath->empty();
    if (generating == 0 && total == 0 && !hasPath) return {};
    std::string line = "Cache: " + std::to_string(total) + " in queue";
    if (generating > 0) line += " · " + std::to_string(generating) + " running";
    if (hasPath) line += " · " + std::filesystem::path(*currentPath).filename().string();
    return line;
}

}  // namespace vt
