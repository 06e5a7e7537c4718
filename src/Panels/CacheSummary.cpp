// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/CacheSummary.h"

#include "Cache/MultiResolutionCache.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Foundation/ByteCountFormatter.h"

namespace vt {

// Words the cache's image count and size as a caption, and can gather both figures away from the
// main thread before delivering the text there.
std::string cacheSummaryText(std::int64_t imageCount, std::int64_t totalBytes) {
    return std::to_string(imageCount) + " images · " + platform::fileStyleByteCount(totalBytes) + " · no limit";
}

void computeCacheSummary(std::function<void(std::string)> done) {
    // The callback is moved into the task and copied into the main-queue step, so it outlives this
    // call.
    platform::DispatchQueue::global(platform::QoS::utility)->async([done = std::move(done)] {
        auto& cache = MultiResolutionCache::shared();
        std::string text = cacheSummaryText(cache.cachedImageCount(), cache.totalCacheSize());
        platform::onMain([done, text = std::move(text)] { done(text); });
    });
}

}  // namespace vt
