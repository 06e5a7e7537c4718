// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Queue/CacheWorkQueue.h"

#include <algorithm>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Keeps the queue's lists, counts, level keys and waiters consistent under two locks,
// workQueueLock and generatingLock, which no method here holds together. Waiters are moved out
// under a lock and answered after it is released, so a completion may call back into the queue
// without deadlocking. A key's token tells its present holder from an earlier one, and only a
// matching holder gets the waiters.
void answerQueuedWaiters(const std::vector<LevelCompletion>& completions, const LevelResult& result) {
    for (const auto& completion : completions)
        if (completion) completion(result);
}

}  // namespace

CacheWorkQueue::CacheWorkQueue(platform::QueuePtr answerQueue, std::size_t immediateRenderThreads)
    : answerOrder(std::make_shared<WorkAnswerOrder>(std::move(answerQueue))),
      immediateRenders(immediateRenderThreads) {}

bool CacheWorkQueue::isIdle() const {
    std::lock_guard guard(workQueueLock);
    return workQueue.empty() && batchWorkQueue.empty() && !isProcessing;
}

std::size_t CacheWorkQueue::itemCount() const {
    std::lock_guard guard(workQueueLock);
    return workQueue.size() + batchWorkQueue.size() + itemsUnanswered;
}

void CacheWorkQueue::markVisible(fs::path standardized, std::size_t limit) {
    std::lock_guard guard(workQueueLock);
    // The set mirrors the deque for quick lookup. An image already known leaves its old place
    // first, since a duplicate in the deque would later drop it from the set while it is still
    // listed.
    if (recentVisibleSet.count(standardized)) {
        recentVisible.erase(std::find(recentVisible.begin(), recentVisible.end(), standardized));
    }
    recentVisibleSet.insert(standardized);
    recentVisible.push_front(std::move(standardized));
    // One call adds at most one entry, so dropping one is enough while the limit stays the same.
    // The set goes first because it needs the path that pop_back destroys. A limit of 0 drops the
    // image just added.
    if (recentVisible.size() > limit) {
        recentVisibleSet.erase(recentVisible.back());
        recentVisible.pop_back();
    }
}

std::vector<LevelCompletion> CacheWorkQueue::releaseLevelKey(const std::string& key, std::uint64_t token) {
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

std::vector<LevelCompletion> CacheWorkQueue::takeOrphanedWaiters(const std::string& key) {
    std::vector<LevelCompletion> waiters;
    std::lock_guard guard(generatingLock);
    // While the key is held, its waiters are left for the holder to collect on release.
    if (generatingCache.count(key)) return waiters;
    if (auto node = extraWaiters.extract(key)) waiters = std::move(node.mapped());
    return waiters;
}

bool CacheWorkQueue::claimLevelKey(const std::string& key) {
    std::lock_guard guard(generatingLock);
    if (generatingCache.count(key) || renderingKeys.count(key)) return false;
    const std::uint64_t token = nextKeyToken++;
    generatingCache.emplace(key, token);
    claimTokens.insert(token);
    return true;
}

std::vector<LevelCompletion> CacheWorkQueue::releaseLevelKey(const std::string& key) {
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
    // Also reached when nobody holds the key, so waiters registered under a free key are still
    // handed back.
    if (auto node = extraWaiters.extract(key)) waiters = std::move(node.mapped());
    return waiters;
}

bool CacheWorkQueue::beginRendering(const std::vector<std::string>& keys) {
    std::unique_lock guard(generatingLock);
    const auto free = [&] {
        for (const auto& key : keys)
            if (renderingKeys.count(key)) return false;
        return true;
    };
    const bool waited = !free();
    // The wait gives up the lock and tests all keys again on waking. An item that wants A and B
    // while B is being rendered therefore holds neither. A thread must not ask for a key it has
    // already taken, as it would wait for itself.
    renderingEnded.wait(guard, free);
    renderingKeys.insert(keys.begin(), keys.end());
    return waited;
}

void CacheWorkQueue::endRendering(const std::vector<std::string>& keys) {
    {
        std::lock_guard guard(generatingLock);
        for (const auto& key : keys) renderingKeys.erase(key);
    }
    // Waiting threads may want different keys, so all are woken; waking a single one could pick a
    // thread that is still blocked.
    renderingEnded.notify_all();
}

bool CacheWorkQueue::answerGiven() {
    // Before the answer is given: a requester that looks at the queue from its completion
    // (the background scheduler's gate) finds it idle when this was the last item.
    std::lock_guard guard(workQueueLock);
    ++debugCompleted;
    --itemsUnanswered;
    return becameIdleLocked();
}

bool CacheWorkQueue::becameIdleLocked() {
    // The test of isProcessing makes each run of work report idle once: clearing the flag below
    // turns later calls false until it is set again.
    if (!isProcessing || !workQueue.empty() || !batchWorkQueue.empty() || itemsRendering != 0 || itemsUnanswered != 0)
        return false;
    isProcessing = false;
    return true;
}

void CacheWorkQueue::finishBatch(const std::string& key, const LevelURLMap& levels,
                                       const BatchCompletion& completion) {
    std::vector<BatchCompletion> waiters;
    {
        std::lock_guard guard(workQueueLock);
        // The key and its waiters leave in one locked step, so no other holder of the lock sees a
        // finished batch with requests still attached.
        batchKeys.erase(key);
        if (auto node = batchWaiters.extract(key)) waiters = std::move(node.mapped());
    }
    completion(levels);
    for (const auto& waiter : waiters) waiter(levels);
}

void CacheWorkQueue::abandonQueuedSingleItems(const GenerationError& answer) {
    std::deque<CacheWorkItem> removed;
    {
        std::lock_guard guard(workQueueLock);
        // The swap leaves an empty list behind, so an item queued by one of the completions below
        // is not abandoned with the old ones.
        removed.swap(workQueue);
    }
    const LevelResult result(answer);
    for (const auto& item : removed) {
        // The key is freed before the answer, so a completion that asks for the same level again
        // does not meet this item's claim.
        const auto waiters = releaseLevelKey(item.levelKey, item.keyToken);
        item.completion(result);
        answerQueuedWaiters(waiters, result);
    }
}

}  // namespace vt
