// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vt {

// The log panel header's caption on the cache tab: "<count> immagini · <size> · nessun limite"
// (the cache has no size limit; the words stay the same for a count of 1).
std::string cacheSummaryText(std::int64_t imageCount, std::int64_t totalBytes);

// Counts the shared thumbnail cache on a utility queue and hands the text to `done` on the
// main queue. Not cancelled: the caller's `done` must cope with its view being gone.
void computeCacheSummary(std::function<void(std::string)> done);

}  // namespace vt
