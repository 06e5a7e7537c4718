// SPDX-License-Identifier: GPL-3.0-or-later
// The request side of the work queue: de-duplication, waiters, the two lists, the ordering
// hints and the cancellation of queued prefetch work.
#include "Cache/CacheLife.h"
#include "Cache/Queue/CacheWorkOrder.h"
#include "Cache/MultiResolutionCache.h"
#include "Cache/Queue/CacheWorkQueue.h"
#include "Cache/Generation/RawExtensions.h"
#include "Platform/Dispatch/IdleQueue.h"
#include "Platform/Dispatch/WindowFrameWork.h"
#include "Platform/Files/FileUtil.h"
#include "Utils/Logging/Log.h"

#include <algorithm>

namespace vt {

namespace fs = std::filesystem;

namespace {

const LevelResult& cancelledAnswer() {
    static const LevelResult answer(GenerationError::cache(CacheError::cancelled));
    return answer;
}

void answerAll(const std::vector<LevelCompletion>& completions, const LevelResult& result) {
    for (const auto& completion : completions)
        if (completion) completion(result);
}

// Where an item renders: work for a folder not on show in the idle classes, so that it takes
// no processor or disk time from what the user waits for, even in a program started with
// `nice -n 19`; the rest (the open folder's photos included) at utility, at the process's own
// priority, except the open folder's work ahead of need while the window computes the frames
// of a drag: it then starts at the background's lower priority, which it keeps until it ends
// (a thread may not raise its priority again), and the next item starts at utility once the
// frames stop.
platform::QueuePtr renderQueue(const WorkChoice& choice) {
    if (choice.yields) return platform::idleQueue();
    if (choice.aheadOfNeed && platform::windowFrameWorkUnderWay())
        return platform::DispatchQueue::global(platform::QoS::background);
    return platform::DispatchQueue::global(platform::QoS::utility);
}

}  // namespace

std::shared_ptr<CacheLife> MultiResolutionCache::makeLife(MultiResolutionCache* cache) {
    return std::make_shared<CacheLife>(cache);
}

void MultiResolutionCache::endWork() {
    life->abandon();
    answerPendingWorkCancelled();
}

void MultiResolutionCache::answerPendingWorkCancelled() {
    std::deque<CacheWorkItem> singles;
    std::deque<BatchCacheWorkItem> batches;
    std::map<std::string, std::vector<BatchCompletion>> joinedBatches;
    std::unordered_map<std::string, std::vector<LevelCompletion>> joinedLevels;
    std::map<std::uint64_t, LevelCompletion> retries;
    {
        std::lock_guard guard(queue->workQueueLock);
        singles.swap(queue->workQueue);
        batches.swap(queue->batchWorkQueue);
        joinedBatches.swap(queue->batchWaiters);
    }
    {
        std::lock_guard guard(queue->generatingLock);
        joinedLevels.swap(queue->extraWaiters);
        queue->generatingCache.clear();
    }
    {
        std::lock_guard guard(queue->retryLock);
        retries.swap(queue->pendingRetries);
    }
    for (auto& item : singles) item.completion(cancelledAnswer());
    for (auto& [key, waiters] : joinedLevels) answerAll(waiters, cancelledAnswer());
    for (auto& [id, completion] : retries) completion(cancelledAnswer());
    for (auto& batch : batches) {
        batch.completion(batch.existingCaches);
        if (auto found = joinedBatches.find(batch.dedupeKey); found != joinedBatches.end()) {
            for (const auto& waiter : found->second) waiter(batch.existingCaches);
            joinedBatches.erase(found);
        }
    }
    // Waiters of a batch already handed to the processing queue: its levels went with it.
    for (auto& [key, waiters] : joinedBatches)
        for (const auto& waiter : waiters) waiter({});
}

std::string MultiResolutionCache::levelKey(const fs::path& image, Resolution level, const XMPTransformState& state) {
    return pathHash(image) + "-" + std::to_string(pixelSize(level)) + "-" + state.cacheKeySuffix();
}

std::string MultiResolutionCache::batchKey(const fs::path& image, const XMPTransformState& state,
                                           const std::vector<Resolution>& missing) {
    std::vector<std::string> sizes;
    for (Resolution level : missing) sizes.push_back(std::to_string(pixelSize(level)));
    // As text, so 1024 comes before 256: other copies of the key are built the same way.
    std::sort(sizes.begin(), sizes.end());
    std::string key = pathHash(image) + "-" + state.cacheKeySuffix() + "-";
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (i) key += ",";
        key += sizes[i];
    }
    return key;
}

// ---- Requests

void MultiResolutionCache::generateCache(const fs::path& image, Resolution level, std::int64_t retryCount, Lane lane,
                                         std::int64_t priorityBoost, LevelCompletion completion,
                                         LevelPictureShown onPicture) {
    if (!completion) completion = [](const LevelResult&) {};
    const XMPTransformState state = xmpTransform(image);
    const std::string key = levelKey(image, level, state);

    std::optional<LevelResult> immediate;
    if (isCacheValid(image, level, state)) immediate.emplace(levelURL(image, level, state));
    else if (isUndecodable(image) || isUnrenderedRawFile(image))
        immediate.emplace(GenerationError::cache(CacheError::failedToLoadImage));
    if (immediate) {
        // Requests that joined a retried item wait under its key until its re-request is
        // answered; when that answer comes at once, they share it.
        const auto orphans = queue->takeOrphanedWaiters(key);
        completion(*immediate);
        answerAll(orphans, *immediate);
        return;
    }

    std::uint64_t token = 0;
    {
        std::lock_guard guard(queue->generatingLock);
        if (queue->generatingCache.count(key)) {
            queue->extraWaiters[key].push_back(std::move(completion));
            return;
        }
        token = queue->nextKeyToken++;
        queue->generatingCache.emplace(key, token);
    }
    CacheWorkItem item;
    item.imageURL = image;
    item.resolution = level;
    item.xmpTransform = state;
    item.retryCount = retryCount;
    item.priorityBoost = priorityBoost;
    item.lane = lane;
    item.completion = std::move(completion);
    item.onPicture = std::move(onPicture);
    item.levelKey = key;
    item.keyToken = token;
    item.standardizedURL = platform::standardizedPath(image);
    enqueue(std::move(item));
}

void MultiResolutionCache::requestLevelFile(const fs::path& image, Resolution level, Lane lane,
                                            LevelCompletion completion) {
    // A change while the level is made supersedes it; once answered, the caller asks again
    // for whatever it needs next, so the watch goes with the answer.
    std::vector<fs::path> watched = startSidecarMonitoring(image, FileMonitor::Holder::request);
    generateCache(image, level, 0, lane, 0,
                  [watched = std::move(watched), completion = std::move(completion)](const LevelResult& result) {
                      FileMonitor& monitor = FileMonitor::shared();
                      for (const fs::path& file : watched) monitor.release(file, FileMonitor::Holder::request);
                      if (completion) completion(result);
                  });
}

void MultiResolutionCache::generateCache(const fs::path& image, Resolution level, std::int64_t retryCount, Lane lane,
                                         std::int64_t priorityBoost) {
    generateCache(image, level, retryCount, lane, priorityBoost, LevelCompletion{});
}

void MultiResolutionCache::generateCaches(const fs::path& image, const std::vector<Resolution>& levels, Lane lane,
                                          std::int64_t priorityBoost, BatchCompletion completion) {
    if (!completion) completion = [](const LevelURLMap&) {};
    const XMPTransformState state = xmpTransform(image);
    const std::vector<Resolution> wanted =
        levels.empty() ? std::vector<Resolution>(allResolutions.begin(), allResolutions.end()) : levels;

    LevelURLMap existing;
    std::vector<Resolution> missing;
    for (Resolution level : wanted) {
        if (isCacheValid(image, level, state)) existing[level] = levelURL(image, level, state);
        else missing.push_back(level);
    }
    if (missing.empty() || isUndecodable(image) || isUnrenderedRawFile(image)) {
        completion(existing);
        return;
    }

    const std::string key = batchKey(image, state, missing);
    {
        std::lock_guard guard(queue->workQueueLock);
        if (queue->batchKeys.count(key)) {
            queue->batchWaiters[key].push_back(std::move(completion));
            return;
        }
        queue->batchKeys.insert(key);
    }
    BatchCacheWorkItem item;
    item.imageURL = image;
    item.resolutions = std::move(missing);
    item.xmpTransform = state;
    item.priorityBoost = priorityBoost;
    item.existingCaches = std::move(existing);
    item.dedupeKey = key;
    item.lane = lane;
    item.completion = std::move(completion);
    item.standardizedURL = platform::standardizedPath(image);
    enqueueBatch(std::move(item));
}

void MultiResolutionCache::enqueue(CacheWorkItem item) {
    {
        std::lock_guard guard(queue->workQueueLock);
        queue->workQueue.push_back(std::move(item));
    }
    startProcessingIfIdle();
}

void MultiResolutionCache::enqueueBatch(BatchCacheWorkItem item) {
    {
        std::lock_guard guard(queue->workQueueLock);
        queue->batchWorkQueue.push_back(std::move(item));
    }
    startProcessingIfIdle();
}

void MultiResolutionCache::startProcessingIfIdle() {
    scheduleStatusFlush();
    {
        std::lock_guard guard(queue->workQueueLock);
        queue->isProcessing = true;
    }
    // Takes the item at once when a slot is free; otherwise the next free slot takes it.
    nextWorkItem();
}

// ---- The loop

void MultiResolutionCache::nextWorkItem() {
    // Fills every free slot; each item's answer still comes in the order it was taken.
    for (;;) {
        // A cache being destroyed takes nothing more: its destructor answers what is queued.
        if (!life->isAlive()) return;
        std::unique_lock guard(queue->workQueueLock);
        const std::size_t slots = std::max<std::size_t>(1, maxItemsInFlight);
        // Work ahead of need runs at a lower priority and holds none of the slots of the cells
        // on screen: one that comes into view starts at once, not after a 2048 px batch that a
        // busy machine makes in seconds.
        const std::size_t neededRendering =
            queue->itemsRendering - queue->aheadOfNeedRendering - queue->itemsFiling;
        if (queue->clearingWaits || neededRendering >= slots) return;
        const bool slotsHeldAhead = queue->itemsRendering - queue->itemsFiling >= slots;
        // Nothing ahead of need starts while something the user waits for renders.
        const bool aheadOfNeedMayStart = queue->itemsRendering == queue->aheadOfNeedRendering &&
                                         queue->aheadOfNeedRendering < aheadOfNeedSlots(slots);
        const WorkChoice choice = chooseNextWorkItem(queue->workQueue, queue->batchWorkQueue,
                                                     {queue->priorityImage, queue->priorityDirectory,
                                                      &queue->recentVisibleSet, aheadOfNeedMayStart, slotsHeldAhead});
        if (choice.list == WorkChoice::List::none) {
            if (queue->itemsRendering == 0 && queue->itemsUnanswered == 0) queue->isProcessing = false;
            return;
        }
        // A level for a cell on screen is answered as soon as it is made: it must not wait
        // behind a larger render taken before it (a 2048 px batch takes seconds on a busy
        // machine). So is a batch ahead of need: nobody reads those answers in order, and the
        // background fill hands out its next photo as each one is answered, so one slow photo
        // must not hold back the answers of those that rendered beside it.
        const bool answerAtOnce = choice.list == WorkChoice::List::single
                                      ? queue->workQueue[choice.index].lane == Lane::visible
                                      : choice.aheadOfNeed;
        const std::uint64_t ticket =
            answerAtOnce ? queue->answerOrder->takeOutOfLine() : queue->answerOrder->take();
        ++queue->itemsRendering;
        if (choice.aheadOfNeed) ++queue->aheadOfNeedRendering;
        ++queue->itemsUnanswered;
        if (choice.list == WorkChoice::List::single) {
            const auto at = queue->workQueue.begin() + static_cast<std::ptrdiff_t>(choice.index);
            CacheWorkItem item = std::move(*at);
            item.aheadOfNeed = choice.aheadOfNeed;
            queue->workQueue.erase(at);
            queue->debugCurrentItem = item.imageURL.string();
            guard.unlock();
            renderQueue(choice)->async([life = life, order = queue->answerOrder, ticket,
                                           item = std::move(item)]() mutable {
                const bool ran =
                    life->run([&](MultiResolutionCache& cache) { cache.processItem(std::move(item), ticket); });
                if (ran) return;
                // The cache went away first; its waiters were answered then.
                item.completion(cancelledAnswer());
                order->finished(ticket, {});
            });
        } else {
            const auto at = queue->batchWorkQueue.begin() + static_cast<std::ptrdiff_t>(choice.index);
            BatchCacheWorkItem item = std::move(*at);
            item.aheadOfNeed = choice.aheadOfNeed;
            queue->batchWorkQueue.erase(at);
            queue->debugCurrentItem = item.imageURL.string();
            guard.unlock();
            renderQueue(choice)->async([life = life, order = queue->answerOrder, ticket,
                                           item = std::move(item)]() mutable {
                const bool ran =
                    life->run([&](MultiResolutionCache& cache) { cache.processBatch(std::move(item), ticket); });
                if (ran) return;
                item.completion(item.existingCaches);
                order->finished(ticket, {});
            });
        }
    }
}

// ---- Ordering hints

void MultiResolutionCache::setPriorityDirectory(const std::optional<fs::path>& folder) {
    std::optional<fs::path> standardized;
    if (folder) standardized = platform::standardizedPath(*folder);
    std::lock_guard guard(queue->workQueueLock);
    queue->priorityDirectory = std::move(standardized);
}

void MultiResolutionCache::setPriorityImage(const std::optional<fs::path>& image) {
    std::optional<fs::path> standardized;
    if (image) standardized = platform::standardizedPath(*image);
    std::lock_guard guard(queue->workQueueLock);
    queue->priorityImage = std::move(standardized);
}

void MultiResolutionCache::markVisible(const fs::path& image) {
    queue->markVisible(platform::standardizedPath(image), kRecentVisibleLimit);
}

bool MultiResolutionCache::isWorkQueueIdle() const { return queue->isIdle(); }

std::size_t MultiResolutionCache::workItemCount() const { return queue->itemCount(); }

// ---- Cancellation

void MultiResolutionCache::cancelQueuedPrefetch() {
    std::vector<CacheWorkItem> singles;
    struct CancelledBatch {
        BatchCacheWorkItem item;
        std::vector<BatchCompletion> waiters;
    };
    std::vector<CancelledBatch> batches;
    {
        std::lock_guard guard(queue->workQueueLock);
        for (auto it = queue->workQueue.begin(); it != queue->workQueue.end();) {
            if (it->lane != Lane::prefetch) {
                ++it;
                continue;
            }
            singles.push_back(std::move(*it));
            it = queue->workQueue.erase(it);
        }
        for (auto it = queue->batchWorkQueue.begin(); it != queue->batchWorkQueue.end();) {
            if (it->lane != Lane::prefetch) {
                ++it;
                continue;
            }
            CancelledBatch cancelled{std::move(*it), {}};
            queue->batchKeys.erase(cancelled.item.dedupeKey);
            if (auto node = queue->batchWaiters.extract(cancelled.item.dedupeKey))
                cancelled.waiters = std::move(node.mapped());
            batches.push_back(std::move(cancelled));
            it = queue->batchWorkQueue.erase(it);
        }
    }
    if (singles.empty() && batches.empty()) return;

    // The keys are free from now on, so a request made after this call queues a new item
    // instead of joining one that is about to be answered as cancelled.
    std::vector<std::vector<LevelCompletion>> singleWaiters;
    for (const auto& item : singles) singleWaiters.push_back(queue->releaseLevelKey(item.levelKey, item.keyToken));

    processingQueue->async([singles = std::move(singles), singleWaiters = std::move(singleWaiters),
                            batches = std::move(batches)] {
        for (std::size_t i = 0; i < singles.size(); ++i) {
            singles[i].completion(cancelledAnswer());
            answerAll(singleWaiters[i], cancelledAnswer());
        }
        for (const auto& batch : batches) {
            batch.item.completion(batch.item.existingCaches);
            for (const auto& waiter : batch.waiters) waiter(batch.item.existingCaches);
        }
        VT_BLOG("🧹 CACHE: cancelled " + std::to_string(singles.size() + batches.size()) +
                " queued prefetch jobs (folder changed)");
    });
}

// ---- Withdrawal

bool MultiResolutionCache::withdrawQueuedLevel(const fs::path& image, Resolution level) {
    const fs::path standardized = platform::standardizedPath(image);
    std::optional<CacheWorkItem> withdrawn;
    {
        // Both locks at once, so that no request joins the item between the test and the removal.
        std::lock_guard queueGuard(queue->workQueueLock);
        std::lock_guard keyGuard(queue->generatingLock);
        const auto found =
            std::find_if(queue->workQueue.begin(), queue->workQueue.end(), [&](const CacheWorkItem& item) {
                return item.lane == Lane::visible && item.resolution == level && item.standardizedURL == standardized;
            });
        if (found == queue->workQueue.end()) return false;
        if (const auto joined = queue->extraWaiters.find(found->levelKey);
            joined != queue->extraWaiters.end() && !joined->second.empty())
            return false;
        if (const auto held = queue->generatingCache.find(found->levelKey);
            held != queue->generatingCache.end() && held->second == found->keyToken)
            queue->generatingCache.erase(held);
        withdrawn = std::move(*found);
        queue->workQueue.erase(found);
    }
    scheduleStatusFlush();
    withdrawn->completion(cancelledAnswer());
    return true;
}

// ---- Keys

void MultiResolutionCache::abandonWorkForImage(const fs::path& image, const GenerationError& answer) {
    const std::string prefix = pathHash(image) + "-";
    const auto ofImage = [&](const std::string& key) { return key.compare(0, prefix.size(), prefix) == 0; };

    // Out of the list first: while its key is still held, a new request joins it (and is
    // answered below) instead of queueing an item that this would then remove.
    std::vector<CacheWorkItem> removed;
    {
        std::lock_guard guard(queue->workQueueLock);
        for (auto it = queue->workQueue.begin(); it != queue->workQueue.end();) {
            if (!ofImage(it->levelKey)) {
                ++it;
                continue;
            }
            removed.push_back(std::move(*it));
            it = queue->workQueue.erase(it);
        }
    }
    std::vector<LevelCompletion> waiters;
    {
        std::lock_guard guard(queue->generatingLock);
        for (auto it = queue->generatingCache.begin(); it != queue->generatingCache.end();) {
            if (!ofImage(it->first)) {
                ++it;
                continue;
            }
            queue->claimTokens.erase(it->second);
            it = queue->generatingCache.erase(it);
        }
        for (auto it = queue->extraWaiters.begin(); it != queue->extraWaiters.end();) {
            if (!ofImage(it->first)) {
                ++it;
                continue;
            }
            for (auto& waiter : it->second) waiters.push_back(std::move(waiter));
            it = queue->extraWaiters.erase(it);
        }
    }
    const LevelResult result(answer);
    for (const auto& item : removed) item.completion(result);
    answerAll(waiters, result);
}

}  // namespace vt
