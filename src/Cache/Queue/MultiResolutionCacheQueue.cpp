// SPDX-License-Identifier: GPL-3.0-or-later
// The request side of the work queue: de-duplication, waiters, the two lists, the ordering
// hints and the cancellation of queued prefetch work.
#include "Cache/CacheLife.h"
#include "Cache/Queue/CacheWorkOrder.h"
#include "Cache/MultiResolutionCache.h"
#include "Cache/Generation/RawExtensions.h"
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

// Where an item renders: prefetch work at background quality of service, the rest at utility.
platform::QueuePtr renderQueue(Lane lane) {
    return platform::DispatchQueue::global(lane == Lane::prefetch ? platform::QoS::background : platform::QoS::utility);
}

}  // namespace

std::shared_ptr<CacheLife> MultiResolutionCache::makeLife(MultiResolutionCache* cache) {
    return std::make_shared<CacheLife>(cache);
}

MultiResolutionCache::~MultiResolutionCache() { endWork(); }

void MultiResolutionCache::endWork() {
    // Running work finishes first; nothing deferred reaches this object afterwards.
    life->end();

    std::deque<CacheWorkItem> singles;
    std::deque<BatchCacheWorkItem> batches;
    std::map<std::string, std::vector<BatchCompletion>> joinedBatches;
    std::unordered_map<std::string, std::vector<LevelCompletion>> joinedLevels;
    std::map<std::uint64_t, LevelCompletion> retries;
    {
        std::lock_guard guard(workQueueLock);
        singles.swap(workQueue);
        batches.swap(batchWorkQueue);
        joinedBatches.swap(batchWaiters);
    }
    {
        std::lock_guard guard(generatingLock);
        joinedLevels.swap(extraWaiters);
        generatingCache.clear();
    }
    {
        std::lock_guard guard(retryLock);
        retries.swap(pendingRetries);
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
                                         std::int64_t priorityBoost, LevelCompletion completion) {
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
        const auto orphans = takeOrphanedWaiters(key);
        completion(*immediate);
        answerAll(orphans, *immediate);
        return;
    }

    std::uint64_t token = 0;
    {
        std::lock_guard guard(generatingLock);
        if (generatingCache.count(key)) {
            extraWaiters[key].push_back(std::move(completion));
            return;
        }
        token = nextKeyToken++;
        generatingCache.emplace(key, token);
    }
    CacheWorkItem item;
    item.imageURL = image;
    item.resolution = level;
    item.xmpTransform = state;
    item.retryCount = retryCount;
    item.priorityBoost = priorityBoost;
    item.lane = lane;
    item.completion = std::move(completion);
    item.levelKey = key;
    item.keyToken = token;
    item.standardizedURL = platform::standardizedPath(image);
    enqueue(std::move(item));
}

void MultiResolutionCache::requestLevelFile(const fs::path& image, Resolution level, Lane lane,
                                            LevelCompletion completion) {
    startSidecarMonitoring(image);
    generateCache(image, level, 0, lane, 0, std::move(completion));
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
        std::lock_guard guard(workQueueLock);
        if (batchKeys.count(key)) {
            batchWaiters[key].push_back(std::move(completion));
            return;
        }
        batchKeys.insert(key);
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
        std::lock_guard guard(workQueueLock);
        workQueue.push_back(std::move(item));
    }
    startProcessingIfIdle();
}

void MultiResolutionCache::enqueueBatch(BatchCacheWorkItem item) {
    {
        std::lock_guard guard(workQueueLock);
        batchWorkQueue.push_back(std::move(item));
    }
    startProcessingIfIdle();
}

void MultiResolutionCache::startProcessingIfIdle() {
    scheduleStatusFlush();
    {
        std::lock_guard guard(workQueueLock);
        isProcessing = true;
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
        std::unique_lock guard(workQueueLock);
        if (clearingWaits || itemsRendering >= std::max<std::size_t>(1, maxItemsInFlight)) return;
        const WorkChoice choice =
            chooseNextWorkItem(workQueue, batchWorkQueue, {priorityImage, priorityDirectory, &recentVisibleSet});
        if (choice.list == WorkChoice::List::none) {
            if (itemsRendering == 0 && itemsUnanswered == 0) isProcessing = false;
            return;
        }
        const std::uint64_t ticket = answerOrder->take();
        ++itemsRendering;
        ++itemsUnanswered;
        if (choice.list == WorkChoice::List::single) {
            const auto at = workQueue.begin() + static_cast<std::ptrdiff_t>(choice.index);
            CacheWorkItem item = std::move(*at);
            workQueue.erase(at);
            debugCurrentItem = item.imageURL.string();
            guard.unlock();
            renderQueue(item.lane)->async([life = life, order = answerOrder, ticket, item = std::move(item)]() mutable {
                const bool ran =
                    life->run([&](MultiResolutionCache& cache) { cache.processItem(std::move(item), ticket); });
                if (ran) return;
                // The cache went away first; its waiters were answered then.
                item.completion(cancelledAnswer());
                order->finished(ticket, {});
            });
        } else {
            const auto at = batchWorkQueue.begin() + static_cast<std::ptrdiff_t>(choice.index);
            BatchCacheWorkItem item = std::move(*at);
            batchWorkQueue.erase(at);
            debugCurrentItem = item.imageURL.string();
            guard.unlock();
            renderQueue(item.lane)->async([life = life, order = answerOrder, ticket, item = std::move(item)]() mutable {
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
    std::lock_guard guard(workQueueLock);
    priorityDirectory = std::move(standardized);
}

void MultiResolutionCache::setPriorityImage(const std::optional<fs::path>& image) {
    std::optional<fs::path> standardized;
    if (image) standardized = platform::standardizedPath(*image);
    std::lock_guard guard(workQueueLock);
    priorityImage = std::move(standardized);
}

void MultiResolutionCache::markVisible(const fs::path& image) {
    fs::path standardized = platform::standardizedPath(image);
    std::lock_guard guard(workQueueLock);
    if (recentVisibleSet.count(standardized)) {
        recentVisible.erase(std::find(recentVisible.begin(), recentVisible.end(), standardized));
    }
    recentVisibleSet.insert(standardized);
    recentVisible.push_front(std::move(standardized));
    if (recentVisible.size() > kRecentVisibleLimit) {
        recentVisibleSet.erase(recentVisible.back());
        recentVisible.pop_back();
    }
}

bool MultiResolutionCache::isWorkQueueIdle() const {
    std::lock_guard guard(workQueueLock);
    return workQueue.empty() && batchWorkQueue.empty() && !isProcessing;
}

// ---- Cancellation

void MultiResolutionCache::cancelQueuedPrefetch() {
    std::vector<CacheWorkItem> singles;
    struct CancelledBatch {
        BatchCacheWorkItem item;
        std::vector<BatchCompletion> waiters;
    };
    std::vector<CancelledBatch> batches;
    {
        std::lock_guard guard(workQueueLock);
        for (auto it = workQueue.begin(); it != workQueue.end();) {
            if (it->lane != Lane::prefetch) {
                ++it;
                continue;
            }
            singles.push_back(std::move(*it));
            it = workQueue.erase(it);
        }
        for (auto it = batchWorkQueue.begin(); it != batchWorkQueue.end();) {
            if (it->lane != Lane::prefetch) {
                ++it;
                continue;
            }
            CancelledBatch cancelled{std::move(*it), {}};
            batchKeys.erase(cancelled.item.dedupeKey);
            if (auto node = batchWaiters.extract(cancelled.item.dedupeKey)) cancelled.waiters = std::move(node.mapped());
            batches.push_back(std::move(cancelled));
            it = batchWorkQueue.erase(it);
        }
    }
    if (singles.empty() && batches.empty()) return;

    // The keys are free from now on, so a request made after this call queues a new item
    // instead of joining one that is about to be answered as cancelled.
    std::vector<std::vector<LevelCompletion>> singleWaiters;
    for (const auto& item : singles) singleWaiters.push_back(releaseLevelKey(item.levelKey, item.keyToken));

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
        std::lock_guard queueGuard(workQueueLock);
        std::lock_guard keyGuard(generatingLock);
        const auto found = std::find_if(workQueue.begin(), workQueue.end(), [&](const CacheWorkItem& item) {
            return item.lane == Lane::visible && item.resolution == level && item.standardizedURL == standardized;
        });
        if (found == workQueue.end()) return false;
        if (const auto joined = extraWaiters.find(found->levelKey); joined != extraWaiters.end() && !joined->second.empty())
            return false;
        if (const auto held = generatingCache.find(found->levelKey);
            held != generatingCache.end() && held->second == found->keyToken)
            generatingCache.erase(held);
        withdrawn = std::move(*found);
        workQueue.erase(found);
    }
    scheduleStatusFlush();
    withdrawn->completion(cancelledAnswer());
    return true;
}

// ---- Keys

std::vector<LevelCompletion> MultiResolutionCache::releaseLevelKey(const std::string& key, std::uint64_t token) {
    std::vector<LevelCompletion> waiters;
    std::lock_guard guard(generatingLock);
    const auto held = generatingCache.find(key);
    // Freed by an invalidation (which answered the waiters) and maybe claimed again since:
    // what waits now belongs to the newer holder.
    if (held == generatingCache.end() || held->second != token) return waiters;
    generatingCache.erase(held);
    if (auto node = extraWaiters.extract(key)) waiters = std::move(node.mapped());
    return waiters;
}

std::vector<LevelCompletion> MultiResolutionCache::takeOrphanedWaiters(const std::string& key) {
    std::vector<LevelCompletion> waiters;
    std::lock_guard guard(generatingLock);
    if (generatingCache.count(key)) return waiters;
    if (auto node = extraWaiters.extract(key)) waiters = std::move(node.mapped());
    return waiters;
}

bool MultiResolutionCache::claimLevelKey(const std::string& key) {
    std::lock_guard guard(generatingLock);
    if (generatingCache.count(key) || renderingKeys.count(key)) return false;
    const std::uint64_t token = nextKeyToken++;
    generatingCache.emplace(key, token);
    claimTokens.insert(token);
    return true;
}

std::vector<LevelCompletion> MultiResolutionCache::releaseLevelKey(const std::string& key) {
    std::vector<LevelCompletion> waiters;
    std::lock_guard guard(generatingLock);
    const auto held = generatingCache.find(key);
    if (held != generatingCache.end()) {
        // A work item holds the key now (the claim was freed by an invalidation meanwhile):
        // its waiters are its own.
        if (!claimTokens.count(held->second)) return waiters;
        claimTokens.erase(held->second);
        generatingCache.erase(held);
    }
    if (auto node = extraWaiters.extract(key)) waiters = std::move(node.mapped());
    return waiters;
}

void MultiResolutionCache::abandonWorkForImage(const fs::path& image, const GenerationError& answer) {
    const std::string prefix = pathHash(image) + "-";
    const auto ofImage = [&](const std::string& key) { return key.compare(0, prefix.size(), prefix) == 0; };

    // Out of the list first: while its key is still held, a new request joins it (and is
    // answered below) instead of queueing an item that this would then remove.
    std::vector<CacheWorkItem> removed;
    {
        std::lock_guard guard(workQueueLock);
        for (auto it = workQueue.begin(); it != workQueue.end();) {
            if (!ofImage(it->levelKey)) {
                ++it;
                continue;
            }
            removed.push_back(std::move(*it));
            it = workQueue.erase(it);
        }
    }
    std::vector<LevelCompletion> waiters;
    {
        std::lock_guard guard(generatingLock);
        for (auto it = generatingCache.begin(); it != generatingCache.end();) {
            if (!ofImage(it->first)) {
                ++it;
                continue;
            }
            claimTokens.erase(it->second);
            it = generatingCache.erase(it);
        }
        for (auto it = extraWaiters.begin(); it != extraWaiters.end();) {
            if (!ofImage(it->first)) {
                ++it;
                continue;
            }
            for (auto& waiter : it->second) waiters.push_back(std::move(waiter));
            it = extraWaiters.erase(it);
        }
    }
    const LevelResult result(answer);
    for (const auto& item : removed) item.completion(result);
    answerAll(waiters, result);
}

void MultiResolutionCache::abandonQueuedSingleItems(const GenerationError& answer) {
    std::deque<CacheWorkItem> removed;
    {
        std::lock_guard guard(workQueueLock);
        removed.swap(workQueue);
    }
    const LevelResult result(answer);
    for (const auto& item : removed) {
        const auto waiters = releaseLevelKey(item.levelKey, item.keyToken);
        item.completion(result);
        answerAll(waiters, result);
    }
}

}  // namespace vt
