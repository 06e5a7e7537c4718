// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/CacheRequests.h"
#include "Cache/Queue/CacheWorkItem.h"
#include "Cache/Queue/ImmediateRenderList.h"
#include "Cache/Queue/WorkAnswerOrder.h"
#include "Platform/Dispatch/DispatchQueue.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vt {

// The state of MultiResolutionCache's work queue, owned by the cache and driven by its queue
// files: the two lists and the loop's counts, the level keys under which requests are merged
// with the renders in flight, and the retries waiting on the clock. Kept out of the cache's
// header so that a change here rebuilds only the cache.
struct CacheWorkQueue {
    CacheWorkQueue(platform::QueuePtr answerQueue, std::size_t immediateRenderThreads);

    // ---- The lists and the loop (under workQueueLock)

    mutable std::mutex workQueueLock;
    std::deque<CacheWorkItem> workQueue;
    std::deque<BatchCacheWorkItem> batchWorkQueue;
    bool isProcessing = false;
    std::size_t itemsRendering = 0;
    std::size_t aheadOfNeedRendering = 0;  // of itemsRendering
    // Of itemsRendering: visible items whose picture is shown and that are only being encoded
    // and written; they hold no slot.
    std::size_t itemsFiling = 0;
    // Clearing waits for the renders in flight, and no item starts meanwhile.
    bool clearingWaits = false;
    std::condition_variable renderSlotFreed;
    std::size_t itemsUnanswered = 0;
    const std::shared_ptr<WorkAnswerOrder> answerOrder;
    std::set<std::string> batchKeys;
    std::map<std::string, std::vector<BatchCompletion>> batchWaiters;
    std::optional<std::filesystem::path> priorityDirectory;
    std::optional<std::filesystem::path> priorityImage;
    std::deque<std::filesystem::path> recentVisible;  // newest first
    std::set<std::filesystem::path> recentVisibleSet;
    std::string debugCurrentItem;
    std::int64_t debugCompleted = 0;

    // Both lists are empty and nothing is being processed.
    bool isIdle() const;
    // Items queued in either list, plus those taken and not yet answered.
    std::size_t itemCount() const;
    // An answer is being given: the loop goes idle once nothing is queued, rendering or
    // unanswered. True when this answer made it idle.
    bool answerGiven();
    // Under workQueueLock, once an answer was given or a render ended: true when that left the
    // loop idle (an answer may come before its render has ended; whichever is last tells).
    bool becameIdleLocked();
    // The batch under the key is answered with `levels`, and so are the requests that joined it.
    void finishBatch(const std::string& batchKey, const LevelURLMap& levels, const BatchCompletion& completion);
    // Takes every queued single-level item out of the list and answers it and its waiters
    // with `answer`; batches stay queued.
    void abandonQueuedSingleItems(const GenerationError& answer);
    // The image was just drawn on screen; the `limit` most recent ones are kept.
    void markVisible(std::filesystem::path standardized, std::size_t limit);

    // ---- Level keys and renders in flight (under generatingLock)

    mutable std::mutex generatingLock;
    // Level key -> token of the item (or claim) that holds it.
    std::unordered_map<std::string, std::uint64_t> generatingCache;
    std::unordered_map<std::string, std::vector<LevelCompletion>> extraWaiters;
    std::uint64_t nextKeyToken = 1;
    // Tokens of keys held by claimLevelKey rather than by a work item.
    std::unordered_set<std::uint64_t> claimTokens;
    // Level keys that items of the loop are rendering now. An item waits until none of its
    // keys is taken, then takes them all at once (so two items never wait for each other), and
    // an immediate render of a taken level does not start.
    std::unordered_set<std::string> renderingKeys;
    std::condition_variable renderingEnded;

    // Registers a level generation outside the lists; false when one is already queued or
    // running under the key.
    bool claimLevelKey(const std::string& key);
    // Ends a generation claimed with claimLevelKey: the key is free again; its waiters are
    // returned for the caller to answer.
    std::vector<LevelCompletion> releaseLevelKey(const std::string& key);
    // Frees the key if `token` still holds it and returns its waiters (none otherwise).
    std::vector<LevelCompletion> releaseLevelKey(const std::string& key, std::uint64_t token);
    // Waiters left under a key that no item holds (those of a retried item whose re-request
    // was answered at once).
    std::vector<LevelCompletion> takeOrphanedWaiters(const std::string& key);
    // Takes the keys for this thread's render; true when it had to wait for another render.
    bool beginRendering(const std::vector<std::string>& keys);
    void endRendering(const std::vector<std::string>& keys);

    // ---- Retries waiting on the clock: their completions, answered with `cancelled` when the
    // cache goes before they come due.

    std::mutex retryLock;
    std::map<std::uint64_t, LevelCompletion> pendingRetries;
    std::uint64_t nextRetryID = 1;

    // ---- The first images of the newest folder, rendered at once outside the lists

    ImmediateRenderList immediateRenders;
};

}  // namespace vt
