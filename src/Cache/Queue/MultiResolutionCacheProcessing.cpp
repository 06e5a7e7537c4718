// SPDX-License-Identifier: GPL-3.0-or-later
// The processing side of the work queue: one item at a time on the processing queue, with
// the retries of a single level and the answers of a batch.
#include "Cache/CacheLife.h"

#include "Cache/Invalidation/ImageNotification.h"
#include "Cache/MultiResolutionCache.h"
#include "Cache/Queue/CacheWorkQueue.h"
#include "Cache/Generation/RenderStart.h"
#include "Cache/Scheduler/ThumbnailScheduler.h"
#include "Platform/Dispatch/RenderWorkers.h"
#include "Platform/Foundation/NumberText.h"
#include "Platform/System/FreedMemory.h"
#include "Utils/Logging/Log.h"

#include <algorithm>
#include <charconv>
#include <future>

namespace vt {

namespace fs = std::filesystem;

namespace {

// When the last answer of a run of work has been given, what its decodes and encoders freed
// goes back to the system (at full pace a heap of about 110 MiB held 40 MiB in use once a
// 10,000-photo folder was done). Not more often than this: the queue drains now and then
// while the user scrolls.
constexpr std::chrono::seconds kIdleHandBackInterval{5};

// Hands freed memory back at the end of the scope that gave the answer which left the queue
// idle, after the answer's own frees.
class HandBackWhenIdle {
public:
    HandBackWhenIdle(bool becameIdle, std::function<void()> handBack)
        : handBack_(becameIdle ? std::move(handBack) : nullptr) {}
    ~HandBackWhenIdle() {
        if (handBack_) handBack_();
    }
    HandBackWhenIdle(const HandBackWhenIdle&) = delete;
    HandBackWhenIdle& operator=(const HandBackWhenIdle&) = delete;

private:
    std::function<void()> handBack_;
};

LevelResult cancelledLevelAnswer() { return LevelResult(GenerationError::cache(CacheError::cancelled)); }

double secondsSince(std::chrono::steady_clock::time_point start) {
    return platform::Duration(platform::Clock::current().uptime() - start).count();
}

// The shortest decimal form that reads back as the same number, with ".0" on whole
// numbers (0.5, 1.0, 0.75).
std::string shortestDecimal(double value) {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    std::string text(buffer, end);
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

struct RetryRule {
    std::int64_t allowed = 0;
    double delay = 0;
};

RetryRule retryRule(const GenerationError& error, std::int64_t retryCount) {
    switch (error.cacheError().value_or(CacheError::failedToWriteCache)) {
        case CacheError::sourceStillArriving:
            return {MultiResolutionCache::kMaxArrivalRetries, MultiResolutionCache::kArrivalRetryDelay};
        case CacheError::failedToLoadImage:
            return {MultiResolutionCache::kMaxLoadRetries,
                    static_cast<double>(retryCount + 1) * MultiResolutionCache::kLoadRetryDelayStep};
        default:
            return {};
    }
}

}  // namespace

void MultiResolutionCache::processItem(CacheWorkItem item, std::uint64_t ticket) {
    const auto start = platform::Clock::current().uptime();
    const bool aheadOfNeed = item.aheadOfNeed;
    appendLog(CacheLogEntry::generating(item.imageURL.filename().string(), item.resolution));

    const std::vector<std::string> keys{item.levelKey};
    // The user waits for a visible level's picture, not for its file: once the picture is
    // shown, the next item may start while this one is encoded.
    bool slotHandedOn = false;
    const bool mayHandOnSlot = item.lane == Lane::visible && !aheadOfNeed;
    const LevelPictureShown shown = [&](const platform::Picture& picture) {
        if (item.onPicture) item.onPicture(picture);
        if (mayHandOnSlot && !slotHandedOn) slotHandedOn = handOnSlotWhileFiling();
    };
    Result<GeneratedLevel, GenerationError> generated = GeneratedLevel{};
    // Another item (a batch) was making this level: its file is taken as it is.
    if (queue->beginRendering(keys) && isCacheValid(item.imageURL, item.resolution, item.xmpTransform)) {
        generated = GeneratedLevel{levelURL(item.imageURL, item.resolution, item.xmpTransform), false};
    } else {
        generated = renderFromCurrentContent(this, pathHash(item.imageURL), *invalidations, kMaxSupersededRedos, [&] {
            return levelGenerator ? levelGenerator(item.imageURL, item.resolution, item.xmpTransform)
                                  : generateLevel(item.imageURL, item.resolution, item.xmpTransform, shown);
        });
    }
    queue->endRendering(keys);
    queue->answerOrder->finished(ticket, [life = life, item = std::move(item), generated, start]() mutable {
        const bool ran =
            life->run([&](MultiResolutionCache& cache) { cache.answerItem(std::move(item), generated, start); });
        if (!ran) item.completion(generated ? LevelResult(generated->url) : cancelledLevelAnswer());
    });
    renderEnded(aheadOfNeed, slotHandedOn);
}

// Work ahead of need fills every render worker; the one slot more is kept for what the user
// comes to look at (see `aheadOfNeedSlots`).
std::size_t MultiResolutionCache::defaultItemsInFlight() { return platform::renderWorkerCount() + 1; }

void MultiResolutionCache::renderEnded(bool aheadOfNeed, bool slotHandedOn) {
    bool becameIdle = false;
    {
        std::lock_guard guard(queue->workQueueLock);
        --queue->itemsRendering;
        if (aheadOfNeed) --queue->aheadOfNeedRendering;
        if (slotHandedOn) --queue->itemsFiling;
        becameIdle = queue->becameIdleLocked();
    }
    queue->renderSlotFreed.notify_all();
    nextWorkItem();
    if (becameIdle) handBackWhenUserIdle();
}

bool MultiResolutionCache::handOnSlotWhileFiling() {
    {
        std::lock_guard guard(queue->workQueueLock);
        if (queue->itemsFiling >= std::max<std::size_t>(1, maxItemsInFlight)) return false;
        ++queue->itemsFiling;
    }
    nextWorkItem();
    return true;
}

// The hand-back holds the allocator's lock while it walks the heap: tens of milliseconds, and
// hundreds on a busy machine, that every frame drawn meanwhile waits for, since the window
// allocates under that lock too. The work mostly runs out because the user scrolls or an
// editor works (the folder's fill holds back then), so it waits until the user has stopped.
void MultiResolutionCache::handBackWhenUserIdle() {
    double wait = 0;
    if (secondsUntilUserIdle) {
        wait = secondsUntilUserIdle();
    } else {
        const ThumbnailScheduler::HoldWindows windows = ThumbnailScheduler::shared().holdWindows();
        wait = std::max(windows.interactionUntil, windows.editorBusyUntil) - ThumbnailScheduler::holdClockNow();
    }
    if (wait > 0) {
        processingQueue->asyncAfter(platform::Duration(wait), [life = life] {
            life->run([](MultiResolutionCache& cache) {
                // Work that came meanwhile gives its own answer that leaves the queue idle.
                if (cache.isWorkQueueIdle()) cache.handBackWhenUserIdle();
            });
        });
        return;
    }
    if (handBackFreedMemory)
        handBackFreedMemory();
    else
        platform::handBackFreedMemory(kIdleHandBackInterval);
}

void MultiResolutionCache::answerItem(CacheWorkItem item, const Result<GeneratedLevel, GenerationError>& generated,
                                      std::chrono::steady_clock::time_point start) {
    const std::string name = item.imageURL.filename().string();
    const HandBackWhenIdle handBack(queue->answerGiven(), [this] { handBackWhenUserIdle(); });
    if (generated) {
        appendLog(CacheLogEntry::completed(name, item.resolution, secondsSince(start), generated->flag));
        const auto waiters = queue->releaseLevelKey(item.levelKey, item.keyToken);
        const LevelResult answer(generated->url);
        item.completion(answer);
        for (const auto& waiter : waiters) waiter(answer);
        if (item.resolution == Resolution::tiny) postImageNotification(thumbnailReadyNotification, item.imageURL);
    } else {
        const GenerationError& error = generated.error();
        const RetryRule rule = retryRule(error, item.retryCount);
        if (item.retryCount < rule.allowed) {
            appendLog(CacheLogEntry::info("⚠️ Retry " + std::to_string(item.retryCount + 1) + "/" +
                                          std::to_string(rule.allowed) + " for " + name + " after " +
                                          shortestDecimal(rule.delay) + "s"));
            {
                // The key is free for the re-request; its waiters stay registered under it.
                std::lock_guard guard(queue->generatingLock);
                if (auto held = queue->generatingCache.find(item.levelKey);
                    held != queue->generatingCache.end() && held->second == item.keyToken)
                    queue->generatingCache.erase(held);
            }
            scheduleRetry(std::move(item), rule.delay);
        } else {
            appendLog(CacheLogEntry::failed(name, item.resolution, error.message));
            // A cache that cannot be written (disk full, permissions) says nothing about the
            // source: counting it would refuse the image for good.
            if (error.cacheError() != CacheError::sourceStillArriving && error.blamesSource())
                recordFailure(item.imageURL, kSingleLevelFailureWeight, error.message);
            const auto waiters = queue->releaseLevelKey(item.levelKey, item.keyToken);
            const LevelResult answer(error);
            item.completion(answer);
            for (const auto& waiter : waiters) waiter(answer);
        }
    }
    nextWorkItem();
}

void MultiResolutionCache::scheduleRetry(CacheWorkItem item, double delay) {
    // The completion waits here, not in the closure, so that it is answered even when the
    // cache goes before the retry comes due.
    std::uint64_t id = 0;
    {
        std::lock_guard guard(queue->retryLock);
        id = queue->nextRetryID++;
        queue->pendingRetries.emplace(id, std::move(item.completion));
    }
    platform::DispatchQueue::global(platform::QoS::utility)
        ->asyncAfter(platform::Duration(delay), [life = life, id, image = item.imageURL, level = item.resolution,
                                                 lane = item.lane, retryCount = item.retryCount + 1] {
            life->run([&](MultiResolutionCache& cache) {
                LevelCompletion completion;
                {
                    std::lock_guard guard(cache.queue->retryLock);
                    auto node = cache.queue->pendingRetries.extract(id);
                    if (node.empty()) return;
                    completion = std::move(node.mapped());
                }
                cache.generateCache(image, level, retryCount, lane, 0, std::move(completion));
            });
        });
}

void MultiResolutionCache::processBatch(BatchCacheWorkItem item, std::uint64_t ticket) {
    const auto start = platform::Clock::current().uptime();
    const bool aheadOfNeed = item.aheadOfNeed;
    appendLog(CacheLogEntry::info("🔄 BATCH: " + item.imageURL.filename().string() + " - generating " +
                                  std::to_string(item.resolutions.size()) + " resolutions"));

    // A level that an immediate render is making now is not made twice: the batch takes that
    // render's answer. A level another item is rendering is waited for; the renderer then
    // finds it valid.
    std::vector<Resolution> toRender;
    std::vector<std::pair<Resolution, std::future<LevelResult>>> joined;
    std::vector<std::string> keys;
    {
        std::lock_guard guard(queue->generatingLock);
        for (Resolution level : item.resolutions) {
            std::string key = levelKey(item.imageURL, level, item.xmpTransform);
            const auto holder = queue->generatingCache.find(key);
            if (holder != queue->generatingCache.end() && queue->claimTokens.count(holder->second)) {
                auto answer = std::make_shared<std::promise<LevelResult>>();
                joined.emplace_back(level, answer->get_future());
                queue->extraWaiters[key].push_back([answer](const LevelResult& result) { answer->set_value(result); });
                continue;
            }
            keys.push_back(std::move(key));
            toRender.push_back(level);
        }
    }
    queue->beginRendering(keys);
    Result<GeneratedLevels, GenerationError> generated = GeneratedLevels{};
    if (!toRender.empty()) {
        generated = renderFromCurrentContent(this, pathHash(item.imageURL), *invalidations, kMaxSupersededRedos, [&] {
            return batchGenerator ? batchGenerator(item.imageURL, toRender, item.xmpTransform)
                                  : generateLevels(item.imageURL, toRender, item.xmpTransform);
        });
    }
    for (auto& [level, answer] : joined) {
        const LevelResult result = answer.get();
        if (generated && result.ok()) (*generated)[level] = {result.value(), false};
    }
    queue->endRendering(keys);
    queue->answerOrder->finished(ticket, [life = life, item = std::move(item), generated, start]() mutable {
        const bool ran =
            life->run([&](MultiResolutionCache& cache) { cache.answerBatch(std::move(item), generated, start); });
        if (!ran) item.completion(item.existingCaches);
    });
    renderEnded(aheadOfNeed);
}

void MultiResolutionCache::answerBatch(BatchCacheWorkItem item, const Result<GeneratedLevels, GenerationError>& generated,
                                       std::chrono::steady_clock::time_point start) {
    const std::string name = item.imageURL.filename().string();
    const HandBackWhenIdle handBack(queue->answerGiven(), [this] { handBackWhenUserIdle(); });
    if (!generated && generated.error().cacheError() == CacheError::sourceStillArriving) {
        appendLog(CacheLogEntry::info("⏳ BATCH: " + name + " - still arriving, trying again"));
        queue->finishBatch(item.dedupeKey, item.existingCaches, item.completion);
        if (noteArrivalRetry(item.imageURL)) {
            platform::DispatchQueue::global(platform::QoS::utility)
                ->asyncAfter(platform::Duration(kArrivalRetryDelay),
                             [life = life, image = item.imageURL, levels = item.resolutions, lane = item.lane] {
                                 life->run([&](MultiResolutionCache& cache) {
                                     cache.generateCaches(image, levels, lane, 0);
                                 });
                             });
        } else {
            VT_BLOG("⏳ ARRIVING: " + name + " never stopped growing — " +
                    "the placeholder stays, the next scan tries again");
            forgetArrivalRetries(item.imageURL);
        }
    } else if (!generated) {
        const std::string& description = generated.error().message;
        appendLog(CacheLogEntry::info("❌ BATCH: " + name + " - failed: " + description));
        if (generated.error().blamesSource()) recordFailure(item.imageURL, kBatchFailureWeight, description);
        queue->finishBatch(item.dedupeKey, item.existingCaches, item.completion);
    } else {
        appendLog(CacheLogEntry::info("✅ BATCH: " + name + " - completed " + std::to_string(generated->size()) +
                                      " resolutions in " + platform::fixedDecimalText(secondsSince(start), 2) + "s"));
        LevelURLMap levels = item.existingCaches;
        for (const auto& [level, entry] : *generated) {
            if (entry.url.empty()) levels.erase(level);
            else levels[level] = entry.url;
            appendLog(CacheLogEntry::completed(name, level, 0, entry.flag));
            if (level == Resolution::tiny && !entry.url.empty())
                postImageNotification(thumbnailReadyNotification, item.imageURL);
            // A request for the level that came while the batch ran (the grid's, after an
            // invalidation) is answered with it instead of rendering it a second time.
            if (entry.flag && !entry.url.empty())
                answerQueuedItems(levelKey(item.imageURL, level, item.xmpTransform), entry.url);
        }
        forgetArrivalRetries(item.imageURL);
        queue->finishBatch(item.dedupeKey, levels, item.completion);
    }
    nextWorkItem();
}

void MultiResolutionCache::answerQueuedItems(const std::string& key, const fs::path& level) {
    std::vector<CacheWorkItem> taken;
    {
        std::lock_guard guard(queue->workQueueLock);
        for (auto it = queue->workQueue.begin(); it != queue->workQueue.end();) {
            if (it->levelKey != key) {
                ++it;
                continue;
            }
            taken.push_back(std::move(*it));
            it = queue->workQueue.erase(it);
        }
    }
    if (taken.empty()) return;
    scheduleStatusFlush();
    const LevelResult answer(level);
    for (auto& queued : taken) {
        const auto waiters = queue->releaseLevelKey(queued.levelKey, queued.keyToken);
        queued.completion(answer);
        for (const auto& waiter : waiters) waiter(answer);
    }
}

}  // namespace vt
