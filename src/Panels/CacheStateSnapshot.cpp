// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/CacheStateSnapshot.h"

#include "Cache/Scheduler/ThumbnailScheduler.h"

namespace vt {

// Combines the state of the thumbnail cache and the background scheduler into one snapshot for
// display. shared() supplies reads that look up the shared objects at each call, and
// readCacheState() runs whatever set it is given. All five functions must be filled in, since
// calling an empty std::function throws.
CacheStateReads CacheStateReads::shared() {
    CacheStateReads reads;
    reads.cacheEntries = [](const std::filesystem::path& image) {
        return MultiResolutionCache::shared().cacheEntries(image);
    };
    reads.debugCounts = [] { return MultiResolutionCache::shared().debugCounts(); };
    reads.pendingCount = [] { return ThumbnailScheduler::shared().pendingCount(); };
    reads.debugQueueSnapshot = [] { return MultiResolutionCache::shared().debugQueueSnapshot(); };
    reads.pendingPaths = [] { return ThumbnailScheduler::shared().pendingPaths(); };
    return reads;
}

CacheStateSnapshot readCacheState(const CacheStateReads& reads, const std::filesystem::path& image) {
    CacheStateSnapshot snapshot;
    snapshot.entries = reads.cacheEntries(image);
    // The reads run one after another, so the counts and the path lists may describe slightly
    // different moments.
    const MultiResolutionCache::QueueCounts counts = reads.debugCounts();
    const std::int64_t pending = reads.pendingCount();
    const MultiResolutionCache::QueueSnapshot queue = reads.debugQueueSnapshot();
    const std::vector<std::string> schedulerPaths = reads.pendingPaths();

    // Three queued in the cache and two pending in the scheduler give "queue 5". A running job
    // with nothing waiting still gives "queue 0", while an empty current path does not count as
    // running.
    const std::int64_t n = counts.queued + pending;
    const bool running = counts.currentPath && !counts.currentPath->empty();
    if (n != 0 || running) snapshot.queueLine = "queue " + std::to_string(n);
    snapshot.currentPath = queue.currentPath.value_or("");
    snapshot.queuedPaths = queue.queuedPaths;
    snapshot.queuedPaths.insert(snapshot.queuedPaths.end(), schedulerPaths.begin(), schedulerPaths.end());
    return snapshot;
}

std::string levelPixelSizeText(Resolution level) { return std::to_string(pixelSize(level)) + " px"; }

}  // namespace vt
