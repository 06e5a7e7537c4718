// SPDX-License-Identifier: GPL-3.0-or-later
// The cache's status and log, published on the main queue at most every 0.3 s, and the
// inspection calls of the log window.
#include "Cache/CacheLife.h"
#include "Cache/MultiResolutionCache.h"
#include "Cache/Queue/CacheWorkQueue.h"
#include "Cache/Status/CacheActivityLog.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"

#include <system_error>

namespace vt {

namespace fs = std::filesystem;

// Moves log entries and queue counts into the published status and log, and answers inspection
// queries about levels, queues and the cache directory. An appended entry goes into activity and
// claims one delayed flush. flushStatus drains activity, adds the queue's size, publishes both and
// schedules itself again while a job or queued work remains. Queue state is read under the queue's
// own locks, while sizes and dates come straight from the disk.
void MultiResolutionCache::appendLog(CacheLogEntry entry) {
    activity->append(std::move(entry));
    scheduleStatusFlush();
}

void MultiResolutionCache::scheduleStatusFlush() {
    if (!activity->claimFlush()) return;
    // Captures a copy of life and not this, because the callback runs later, when a raw pointer to
    // the cache could dangle.
    platform::onMainAfter(platform::Duration(kStatusFlushDelay), [life = life] {
        life->run([](MultiResolutionCache& cache) { cache.flushStatus(); });
    });
}

void MultiResolutionCache::flushStatus() {
    // Taking comes first because it also reopens the claim: an entry appended while this flush
    // runs can then schedule the next one, and so can the call at the end.
    CacheActivityLog::Taken taken = activity->take();
    std::int64_t queued = 0;
    {
        std::lock_guard guard(queue->workQueueLock);
        queued = static_cast<std::int64_t>(queue->workQueue.size() + queue->batchWorkQueue.size());
    }
    // The run is over: the next one counts from 0, while the status published below keeps
    // this run's totals.
    if (!taken.job && queued == 0) activity->endRun(taken);
    status.setIfChanged(CacheStatus{queued, taken.job, taken.completed, taken.failed});
    if (!taken.entries.empty()) {
        cacheLog.modify([&](std::vector<CacheLogEntry>& log) {
            log.insert(log.end(), std::make_move_iterator(taken.entries.begin()),
                       std::make_move_iterator(taken.entries.end()));
            // New entries sit at the end, so the surplus goes from the front: a log 5 entries over
            // the limit loses its first 5.
            if (log.size() > kCacheLogLimit)
                log.erase(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(log.size() - kCacheLogLimit));
        });
    }
    // While work goes on the status refreshes without new entries; once idle it rests.
    if (taken.job || queued > 0) scheduleStatusFlush();
}

std::vector<CacheEntryInfo> MultiResolutionCache::cacheEntries(const fs::path& image) const {
    // Read once, so that every level is judged against the same develop state.
    const XMPTransformState state = xmpTransform(image);
    std::vector<CacheEntryInfo> entries;
    for (Resolution level : allResolutions) {
        const fs::path file = levelURL(image, level, state);
        CacheEntryInfo info;
        info.resolution = level;
        std::error_code error;
        const auto size = fs::file_size(file, error);
        info.bytes = error ? 0 : static_cast<std::int64_t>(size);
        info.modified = platform::modificationDate(file);
        // Validity is asked separately from size and date, so a stale file can show bytes and a
        // date while exists is false.
        info.exists = isCacheValid(image, level, state);
        entries.push_back(info);
    }
    return entries;
}

MultiResolutionCache::QueueSnapshot MultiResolutionCache::debugQueueSnapshot() const {
    QueueSnapshot snapshot;
    std::lock_guard guard(queue->workQueueLock);
    if (queue->isProcessing) snapshot.currentPath = queue->debugCurrentItem;
    // Batches are listed before single items, each group in its container's order.
    for (const auto& batch : queue->batchWorkQueue) snapshot.queuedPaths.push_back(batch.imageURL.string());
    for (const auto& item : queue->workQueue) snapshot.queuedPaths.push_back(item.imageURL.string());
    return snapshot;
}

MultiResolutionCache::QueueCounts MultiResolutionCache::debugCounts() const {
    QueueCounts counts;
    {
        std::lock_guard guard(queue->workQueueLock);
        counts.queued = static_cast<std::int64_t>(queue->workQueue.size() + queue->batchWorkQueue.size());
        if (queue->isProcessing) counts.currentPath = queue->debugCurrentItem;
    }
    // Taken after the first lock is released, not nested in it, so no lock order arises here. The
    // two counts may therefore come from slightly different moments.
    std::lock_guard guard(queue->generatingLock);
    counts.generatingKeys = static_cast<std::int64_t>(queue->generatingCache.size());
    return counts;
}

std::int64_t MultiResolutionCache::cachedImageCount() const {
    std::error_code error;
    fs::directory_iterator entries(cacheDirectory, error);
    if (error) return 0;
    std::int64_t count = 0;
    // A failure midway ends the walk and leaves the count reached so far; a directory that cannot
    // be opened has already given 0.
    for (auto it = entries; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        // Image folders are named by hash; dot files are the cache's own bookkeeping.
        if (it->path().filename().string().front() == '.') continue;
        ++count;
    }
    return count;
}

std::int64_t MultiResolutionCache::totalCacheSize() const {
    std::error_code error;
    fs::recursive_directory_iterator entries(cacheDirectory, error);
    if (error) return 0;
    std::int64_t total = 0;
    for (auto it = entries; it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (error) break;
        // Trouble with one entry, such as a file deleted during the walk, skips just that entry,
        // while a failure of the walk itself ends it with the sum so far.
        std::error_code entryError;
        if (!it->is_regular_file(entryError) || entryError) continue;
        const auto size = it->file_size(entryError);
        if (!entryError) total += static_cast<std::int64_t>(size);
    }
    return total;
}

}  // namespace vt
