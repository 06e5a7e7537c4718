// SPDX-License-Identifier: GPL-3.0-or-later
#include "WorkQueueTestSupport.h"
#include "Cache/Scheduler/ThumbnailScheduler.h"
#include "Platform/Dispatch/WindowFrameWork.h"
#include "Platform/Dispatch/WorkerPool.h"
#include "Platform/System/ThreadClass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <future>
#include <map>
#include <set>

#include <sys/resource.h>
#include <unistd.h>

namespace vt {
namespace {

namespace fs = std::filesystem;
using test::Answers;
using test::errorOf;

class WorkQueue : public test::WorkQueueTest {
protected:
    // The nice value and classes of the thread each render ran on, by file name.
    struct RenderThreads {
        std::mutex lock;
        std::map<std::string, int> nice;
        std::map<std::string, platform::ThreadClass> classes;
    };

    // From now on every render notes its thread in `seen` before it renders.
    void recordRenderThreads(RenderThreads& seen) {
        const auto note = [&seen](const fs::path& file) {
            std::lock_guard guard(seen.lock);
            seen.nice[file.filename().string()] = ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
            seen.classes[file.filename().string()] = platform::threadClass(::gettid());
        };
        cache->levelGenerator = [note, level = cache->levelGenerator](const fs::path& file, Resolution resolution,
                                                                      const XMPTransformState& state) {
            note(file);
            return level(file, resolution, state);
        };
        cache->batchGenerator = [note, batch = cache->batchGenerator](const fs::path& file,
                                                                      const std::vector<Resolution>& levels,
                                                                      const XMPTransformState& state) {
            note(file);
            return batch(file, levels, state);
        };
    }
};

TEST_F(WorkQueue, RequestsForOneLevelShareOneRenderAndValidLevelsAnswerAtOnce) {
    const fs::path photo = image("a.jpg");
    Answers first, second;
    std::vector<std::string> order;
    std::mutex orderLock;
    const auto note = [&](Answers& answers, std::string who) {
        return [&answers, who, &order, &orderLock, inner = answers.completion()](const LevelResult& r) {
            {
                std::lock_guard guard(orderLock);
                order.push_back(who);
            }
            inner(r);
        };
    };
    cache->generateCache(photo, Resolution::small, 0, Lane::visible, 0, note(first, "first"));
    cache->generateCache(photo, Resolution::small, 0, Lane::visible, 0, note(second, "second"));
    settle();

    EXPECT_EQ(renders(), std::vector<std::string>{"a.jpg@512"});
    const fs::path level = cache->levelURL(photo, Resolution::small, {});
    EXPECT_EQ(first.only().value(), level);
    EXPECT_EQ(second.only().value(), level);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));

    // Now valid: answered before the call returns, and nothing is queued.
    Answers third;
    cache->generateCache(photo, Resolution::small, 0, Lane::visible, 0, third.completion());
    EXPECT_EQ(third.only().value(), level);
    EXPECT_TRUE(cache->isWorkQueueIdle());
    EXPECT_EQ(renderCount(), 1u);

    // Refused files are answered at once with a load failure.
    Answers refused;
    cache->generateCache(image("b.X3F"), Resolution::tiny, 0, Lane::visible, 0, refused.completion());
    EXPECT_EQ(errorOf(refused.only()), CacheError::failedToLoadImage);
    EXPECT_EQ(renderCount(), 1u);
}

// What the work freed goes back when its last answer leaves the queue idle, but not while the
// user scrolls or an editor works (the hand-back holds the allocator's lock, which the window's
// frames need too, and that is when the folder's fill pauses): once they have stopped.
TEST_F(WorkQueue, FreedMemoryGoesBackWhenTheQueueIsIdleOnceTheUserIsToo) {
    std::atomic<int> handBacks{0};
    std::atomic<double> userIdleAt{0};  // on the hold windows' clock
    cache->handBackFreedMemory = [&] { ++handBacks; };
    cache->secondsUntilUserIdle = [&] { return userIdleAt - ThumbnailScheduler::holdClockNow(); };

    cache->generateCache(image("a.jpg"), Resolution::small, 0, Lane::visible, 0, [](const LevelResult&) {});
    settle();
    EXPECT_EQ(handBacks, 1);

    userIdleAt = ThumbnailScheduler::holdClockNow() + 2;
    cache->generateCache(image("b.jpg"), Resolution::small, 0, Lane::visible, 0, [](const LevelResult&) {});
    settle();
    EXPECT_EQ(handBacks, 1);
    advance(1.9);
    EXPECT_EQ(handBacks, 1);
    advance(0.2);
    EXPECT_EQ(handBacks, 2);
}

// Items render side by side, yet their answers come in the order the lists chose them, also
// when a later render ends first (the grid's cells on screen excepted, below).
TEST_F(WorkQueue, ItemsRenderSideBySideAndAreAnsweredInTheOrderTaken) {
    cache->maxItemsInFlight = 3;
    std::mutex lock;
    std::condition_variable changed;
    std::set<std::string> released;
    int rendering = 0;
    int mostAtOnce = 0;
    cache->levelGenerator = [&, target = cache.get()](const fs::path& file, Resolution level,
                                                      const XMPTransformState& state)
        -> Result<MultiResolutionCache::GeneratedLevel, GenerationError> {
        const std::string name = file.filename().string();
        {
            std::unique_lock guard(lock);
            mostAtOnce = std::max(mostAtOnce, ++rendering);
            changed.notify_all();
            changed.wait(guard, [&] { return released.count(name) > 0; });
            --rendering;
        }
        makeValid(*target, file, {level}, state);
        return MultiResolutionCache::GeneratedLevel{target->levelURL(file, level, state), false};
    };
    std::vector<std::string> answered;
    for (const std::string name : {"a.jpg", "b.jpg", "c.jpg"}) {
        // Prefetch work for images just drawn: started at once, without the share of work
        // ahead of need.
        cache->markVisible(image(name));
        cache->generateCache(image(name), Resolution::tiny, 0, Lane::prefetch, 0, [&, name](const LevelResult& r) {
            EXPECT_TRUE(r.ok());
            std::lock_guard guard(lock);
            answered.push_back(name);
        });
    }
    auto release = [&](const std::string& name) {
        std::unique_lock guard(lock);
        released.insert(name);
        changed.notify_all();
    };
    {
        std::unique_lock guard(lock);
        changed.wait(guard, [&] { return rendering == 3; });
    }
    release("c.jpg");
    release("b.jpg");
    release("a.jpg");
    settle();
    EXPECT_EQ(mostAtOnce, 3);
    EXPECT_EQ(answered, (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
}

// A cell on screen is answered when its level is made, not after a larger render taken
// before it.
TEST_F(WorkQueue, ACellOnScreenIsAnsweredWithoutWaitingForAnEarlierRender) {
    cache->maxItemsInFlight = 2;
    std::mutex lock;
    std::condition_variable changed;
    std::set<std::string> released, answered;
    int rendering = 0;
    cache->levelGenerator = [&, target = cache.get()](const fs::path& file, Resolution level,
                                                      const XMPTransformState& state)
        -> Result<MultiResolutionCache::GeneratedLevel, GenerationError> {
        const std::string name = file.filename().string();
        {
            std::unique_lock guard(lock);
            ++rendering;
            changed.notify_all();
            changed.wait(guard, [&] { return released.count(name) > 0; });
        }
        makeValid(*target, file, {level}, state);
        return MultiResolutionCache::GeneratedLevel{target->levelURL(file, level, state), false};
    };
    const auto note = [&](std::string name) {
        return [&, name](const LevelResult& r) {
            EXPECT_TRUE(r.ok());
            std::lock_guard guard(lock);
            answered.insert(name);
            changed.notify_all();
        };
    };
    cache->markVisible(image("large.jpg"));
    cache->generateCache(image("large.jpg"), Resolution::large, 0, Lane::prefetch, 0, note("large.jpg"));
    cache->generateCache(image("cell.jpg"), Resolution::tiny, 0, Lane::visible, 0, note("cell.jpg"));
    std::unique_lock guard(lock);
    changed.wait(guard, [&] { return rendering == 2; });
    released.insert("cell.jpg");
    changed.notify_all();
    // Bounded only so that a fault fails instead of hanging: the answer comes at once.
    const bool cellAnswered =
        changed.wait_for(guard, std::chrono::seconds(20), [&] { return answered.count("cell.jpg") > 0; });
    EXPECT_TRUE(cellAnswered) << "the cell waited for the 2048 px render taken before it";
    EXPECT_EQ(answered.count("large.jpg"), 0u);
    released.insert("large.jpg");
    changed.notify_all();
    guard.unlock();
    settle();
    EXPECT_EQ(answered.size(), 2u);
}

TEST_F(WorkQueue, ThumbnailReadyIsPostedOnTheMainQueueForTheSmallestLevelOnly) {
    std::vector<std::string> posted;
    auto& center = platform::NotificationCenter::defaultCenter();
    platform::ScopedObservation observation(
        center, center.addObserver("ThumbnailReady", nullptr, [&](const platform::Notification& n) {
            EXPECT_TRUE(platform::MainQueue::isMainThread());
            posted.push_back(n.userInfo.at("imageURL").stringOr(""));
        }));
    const fs::path photo = image("a.jpg");
    cache->generateCache(photo, Resolution::small, 0, Lane::visible, 0);
    cache->generateCache(photo, Resolution::tiny, 0, Lane::visible, 0);
    cache->generateCaches(image("b.jpg"), {Resolution::tiny, Resolution::large}, Lane::visible, 0);
    settle();
    // The batch went before the single level queued behind the running one.
    EXPECT_EQ(posted, (std::vector<std::string>{(dir / "Shoot" / "b.jpg").string(), photo.string()}));
}

TEST_F(WorkQueue, SingleLevelRetriesFollowTheErrorTable) {
    struct Case {
        CacheError error;
        int failures;              // renders that fail before the outcome
        std::vector<double> delays;  // expected waits before each retry
        std::string firstRetryLine;
        bool answeredWithError;
        bool undecodableAfter;
    };
    const std::vector<Case> cases = {
        {CacheError::failedToLoadImage, 4, {0.5, 1.0, 1.5}, "⚠️ Retry 1/3 for 0.jpg after 0.5s", true, true},
        {CacheError::failedToLoadImage, 2, {0.5, 1.0}, "⚠️ Retry 1/3 for 1.jpg after 0.5s", false, false},
        {CacheError::sourceStillArriving, 41, std::vector<double>(40, 0.75), "⚠️ Retry 1/40 for 2.jpg after 0.75s",
         true, false},
        {CacheError::failedToResizeImage, 1, {}, "", true, true},
        // Writing the cache failed: nothing is known against the source.
        {CacheError::failedToWriteCache, 1, {}, "", true, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        const fs::path photo = image(std::to_string(i) + ".jpg");
        failNext(photo, std::vector<CacheError>(static_cast<std::size_t>(c.failures), c.error));
        const std::size_t rendersBefore = renderCount();
        Answers answer, joined;
        // Held at the gate until the second request has joined the first.
        gate = std::make_unique<test::RenderGate>();
        cache->generateCache(photo, Resolution::tiny, 0, Lane::visible, 0, answer.completion());
        cache->generateCache(photo, Resolution::tiny, 0, Lane::visible, 0, joined.completion());
        gate->openForGood();
        settle();
        for (std::size_t retry = 0; retry < c.delays.size(); ++retry) {
            EXPECT_EQ(renderCount() - rendersBefore, retry + 1);
            EXPECT_EQ(answer.count(), 0u);
            // Not a moment early.
            advance(c.delays[retry] - 0.01);
            EXPECT_EQ(renderCount() - rendersBefore, retry + 1);
            advance(0.01);
        }
        settle();
        EXPECT_EQ(renderCount() - rendersBefore, std::min<std::size_t>(c.delays.size() + 1, c.failures + 1));
        // The waiter shares the answer of the item it joined, also across retries.
        const LevelResult result = answer.only();
        EXPECT_EQ(joined.only().ok(), result.ok());
        if (c.answeredWithError) EXPECT_EQ(errorOf(result), c.error);
        else EXPECT_TRUE(result.ok());
        EXPECT_EQ(cache->isUndecodable(photo), c.undecodableAfter);
        if (!c.firstRetryLine.empty()) {
            const auto log = publishedLog();
            EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const CacheLogEntry& e) {
                return e.kind == CacheLogEntry::Kind::info && e.text == c.firstRetryLine;
            }));
        }
    }
    // A file given up as undecodable is refused at once, while its valid levels are still served.
    const fs::path gone = dir / "Shoot" / "0.jpg";
    makeValid(gone, {Resolution::small});
    Answers refused, served;
    cache->generateCache(gone, Resolution::tiny, 0, Lane::visible, 0, refused.completion());
    cache->generateCache(gone, Resolution::small, 0, Lane::visible, 0, served.completion());
    EXPECT_EQ(errorOf(refused.only()), CacheError::failedToLoadImage);
    EXPECT_TRUE(served.only().ok());
}

TEST_F(WorkQueue, RetryLogTextsUseTheShortestDecimal) {
    const fs::path photo = image("r.jpg");
    failNext(photo, {CacheError::failedToLoadImage, CacheError::failedToLoadImage});
    cache->generateCache(photo, Resolution::tiny, 0, Lane::visible, 0);
    settle();
    advance(0.5);
    advance(1.0);
    settle();
    std::vector<std::string> retries;
    for (const auto& entry : publishedLog())
        if (entry.kind == CacheLogEntry::Kind::info) retries.push_back(entry.text);
    EXPECT_EQ(retries, (std::vector<std::string>{"⚠️ Retry 1/3 for r.jpg after 0.5s",
                                                 "⚠️ Retry 2/3 for r.jpg after 1.0s"}));
}

TEST_F(WorkQueue, WaitersOfARetriedItemShareTheAnswerOfAReRequestAnsweredAtOnce) {
    const fs::path photo = image("w.jpg");
    failNext(photo, {CacheError::failedToLoadImage});
    Answers first, waiter;
    gate = std::make_unique<test::RenderGate>();
    cache->generateCache(photo, Resolution::tiny, 0, Lane::visible, 0, first.completion());
    cache->generateCache(photo, Resolution::tiny, 0, Lane::visible, 0, waiter.completion());
    gate->openForGood();
    settle();
    ASSERT_EQ(renderCount(), 1u);
    // Someone else produced the level meanwhile: the re-request is answered at once.
    makeValid(photo, {Resolution::tiny});
    advance(0.5);
    settle();
    EXPECT_EQ(renderCount(), 1u);
    EXPECT_EQ(first.only().value(), cache->levelURL(photo, Resolution::tiny, {}));
    EXPECT_EQ(waiter.only().value(), cache->levelURL(photo, Resolution::tiny, {}));
}

TEST_F(WorkQueue, BatchesAnswerEveryLevelKnownToExist) {
    std::vector<LevelURLMap> answers;
    const auto collect = [&](const LevelURLMap& levels) { answers.push_back(levels); };

    // Success: existing levels plus the generated ones; one render for both requests.
    const fs::path photo = image("b.jpg");
    makeValid(photo, {Resolution::small});
    gate = std::make_unique<test::RenderGate>();
    cache->generateCaches(photo, {}, Lane::visible, 0, collect);
    cache->generateCaches(photo, {}, Lane::prefetch, 0, collect);
    gate->openForGood();
    advance(0.3);
    EXPECT_EQ(renders(), std::vector<std::string>{"b.jpg@256,1024,2048"});
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].size(), 4u);
    EXPECT_EQ(answers[1], answers[0]);
    const auto log = publishedLog();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const CacheLogEntry& e) {
        return e.text == "✅ BATCH: b.jpg - completed 3 resolutions in 0.00s";
    }));
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const CacheLogEntry& e) { return e.kind == CacheLogEntry::Kind::completed; }),
              3);

    // Failure: only what existed; one failed batch does not make the file undecodable.
    answers.clear();
    const fs::path broken = jpeg("broken.jpg");
    makeValid(broken, {Resolution::tiny});
    failNext(broken, {CacheError::failedToLoadImage});
    cache->generateCaches(broken, {Resolution::tiny, Resolution::large}, Lane::visible, 0, collect);
    settle();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0], (LevelURLMap{{Resolution::tiny, cache->levelURL(broken, Resolution::tiny, {})}}));
    EXPECT_FALSE(cache->isUndecodable(broken));

    // Still arriving: answered at once with what existed, then requested again after 0.75 s
    // without anyone waiting.
    answers.clear();
    const fs::path arriving = image("arriving.jpg");
    failNext(arriving, {CacheError::sourceStillArriving});
    cache->generateCaches(arriving, {Resolution::tiny}, Lane::visible, 0, collect);
    settle();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(answers[0].empty());
    const std::size_t before = renderCount();
    advance(0.74);
    EXPECT_EQ(renderCount(), before);
    advance(0.01);
    settle();
    EXPECT_EQ(renderCount(), before + 1);
    EXPECT_TRUE(cache->isCacheValid(arriving, Resolution::tiny, {}));
    EXPECT_EQ(answers.size(), 1u);
}

TEST_F(WorkQueue, BatchGivesUpAfterFortyArrivalRetries) {
    const fs::path photo = image("slow.jpg");
    failNext(photo, std::vector<CacheError>(60, CacheError::sourceStillArriving));
    int answered = 0;
    cache->generateCaches(photo, {Resolution::tiny}, Lane::visible, 0, [&](const LevelURLMap&) { ++answered; });
    settle();
    for (int i = 0; i < 45; ++i) advance(0.75);
    settle();
    EXPECT_EQ(answered, 1);
    EXPECT_EQ(renderCount(), 41u);
    EXPECT_NE(newLog().find("⏳ ARRIVING: slow.jpg never stopped growing — the placeholder stays, "
                            "the next scan tries again"),
              std::string::npos);
    // The count starts afresh: the next scan gets its 40 tries again.
    EXPECT_TRUE(cache->noteArrivalRetry(photo));
}

TEST_F(WorkQueue, VisibilityOrdersTheQueueAndKeepsThe300MostRecent) {
    gate = std::make_unique<test::RenderGate>();
    const fs::path blocker = image("blocker.jpg");
    cache->generateCache(blocker, Resolution::tiny, 0, Lane::visible, 0);
    gate->waitForArrivals(1);

    std::vector<fs::path> photos;
    for (int i = 0; i <= 300; ++i) photos.push_back(dir / "Shoot" / (std::to_string(i) + "v.jpg"));
    for (int i = 0; i < 300; ++i) cache->markVisible(photos[i]);
    cache->markVisible(photos[0]);    // moves to the front, the list does not grow
    cache->markVisible(photos[300]);  // pushes out the least recent: v1
    for (int i : {1, 0}) {
        image(photos[i].filename().string());
        cache->generateCache(photos[i], Resolution::tiny, 0, Lane::visible, 0);
    }
    gate->openForGood();
    settle();
    EXPECT_EQ(renders(), (std::vector<std::string>{"blocker.jpg@256", "0v.jpg@256", "1v.jpg@256"}));
}

TEST_F(WorkQueue, PriorityImageRunsFirstSingleLevelsBeforeBatches) {
    gate = std::make_unique<test::RenderGate>();
    cache->generateCache(image("blocker.jpg"), Resolution::tiny, 0, Lane::visible, 0);
    gate->waitForArrivals(1);

    cache->setPriorityDirectory(dir / "Shoot" / ".." / "Shoot");
    cache->generateCache(image("single.jpg"), Resolution::tiny, 0, Lane::visible, 0);
    cache->generateCaches(image("batch.jpg"), {Resolution::tiny}, Lane::prefetch, 0);
    cache->generateCaches(dir / "Shoot" / "sub" / "deep.jpg", {Resolution::tiny}, Lane::prefetch, 0);
    image("sub/deep.jpg");
    const fs::path star = image("star.jpg");
    cache->generateCaches(star, {Resolution::small}, Lane::prefetch, 0);
    cache->generateCache(star, Resolution::tiny, 0, Lane::prefetch, 0);
    cache->setPriorityImage(dir / "Shoot" / "." / "star.jpg");

    gate->openForGood();
    settle();
    EXPECT_EQ(renders(), (std::vector<std::string>{"blocker.jpg@256", "star.jpg@256", "star.jpg@512", "batch.jpg@256",
                                                   "deep.jpg@256", "single.jpg@256"}));
}

// A folder opens: the selected photo's and its neighbour's four levels, a favourite's
// preview and the background fill are queued first; the cell the grid then draws starts
// before all of them but the ones already rendering, which leave it a free slot.
TEST_F(WorkQueue, WorkAheadOfNeedYieldsToTheCellsOnScreen) {
    cache->maxItemsInFlight = 3;
    gate = std::make_unique<test::RenderGate>();
    cache->setPriorityDirectory(dir / "Shoot");
    const std::vector<Resolution> all(allResolutions.begin(), allResolutions.end());
    cache->generateCachesForCurrentImage(image("selected.jpg"), all, Lane::visible, 1000);
    cache->generateCachesForNextImage(image("next.jpg"), all, Lane::visible, 500);
    const fs::path favourite = dir / "Favourite" / "fav.jpg";
    writeFile(favourite, "image bytes");
    test::setModificationDate(favourite, test::referenceDate(7e8));
    cache->generateCache(favourite, Resolution::tiny, 0, Lane::prefetch, 0);
    cache->generateCaches(image("fill.jpg"), {Resolution::tiny}, Lane::prefetch, 0);
    gate->waitForArrivals(2);

    const fs::path cell = image("cell.jpg");
    cache->markVisible(cell);
    Answers shown;
    cache->generateCache(cell, Resolution::tiny, 0, Lane::visible, 0, shown.completion());
    gate->waitForArrivals(3);
    EXPECT_EQ(renders().at(2), "cell.jpg@256");

    gate->openForGood();
    settle();
    EXPECT_TRUE(shown.only().ok());
    // The two taken first render side by side, and so do the two left once they are done:
    // either of a pair may reach its render first.
    std::vector<std::string> order = renders();
    ASSERT_EQ(order.size(), 5u);
    std::sort(order.begin(), order.begin() + 2);
    std::sort(order.begin() + 3, order.end());
    EXPECT_EQ(order, (std::vector<std::string>{"next.jpg@256,512,1024,2048", "selected.jpg@256,512,1024,2048",
                                               "cell.jpg@256", "fav.jpg@256", "fill.jpg@256"}));
}

// Filling a large folder keeps every render worker busy: all slots but the one kept for the
// screen take its photos, and a cell drawn meanwhile starts in the kept slot.
TEST_F(WorkQueue, TheFolderFillTakesEverySlotButTheOneKeptForTheScreen) {
    cache->maxItemsInFlight = 7;
    gate = std::make_unique<test::RenderGate>();
    for (int i = 0; i < 8; ++i)
        cache->generateCaches(image("fill-" + std::to_string(i) + ".jpg"), {Resolution::tiny}, Lane::prefetch, 0);
    EXPECT_EQ(cache->debugCounts().queued, 2);

    const fs::path cell = image("cell.jpg");
    cache->markVisible(cell);
    Answers shown;
    cache->generateCache(cell, Resolution::tiny, 0, Lane::visible, 0, shown.completion());
    EXPECT_EQ(cache->debugCounts().queued, 2);

    gate->openForGood();
    settle();
    EXPECT_TRUE(shown.only().ok());
    EXPECT_EQ(renderCount(), 9u);
}

// The folder fill holds every slot it may; cells drawn then all start at once beside it,
// and the fill renders at a lower priority than they do, so that a busy machine gives them
// the processors first.
TEST_F(WorkQueue, CellsOnScreenStartBesideTheFillThatRendersAtALowerPriority) {
    cache->maxItemsInFlight = 3;
    gate = std::make_unique<test::RenderGate>();
    RenderThreads seen;
    recordRenderThreads(seen);
    for (int i = 0; i < 4; ++i)
        cache->generateCaches(image("fill-" + std::to_string(i) + ".jpg"), {Resolution::tiny}, Lane::prefetch, 0);
    EXPECT_EQ(cache->debugCounts().queued, 2);

    std::vector<Answers> shown(3);
    for (int i = 0; i < 3; ++i) {
        const fs::path cell = image("cell-" + std::to_string(i) + ".jpg");
        cache->markVisible(cell);
        cache->generateCache(cell, Resolution::tiny, 0, Lane::visible, 0, shown[i].completion());
    }
    ASSERT_EQ(cache->debugCounts().queued, 2);
    gate->waitForArrivals(5);
    {
        std::lock_guard guard(seen.lock);
        // Counted from the process's own priority, which CTest also lowers with `nice -n 15`.
        const int own = ::getpriority(PRIO_PROCESS, 0);
        EXPECT_EQ(seen.nice.at("fill-0.jpg"), std::min(own + 10, 19));
        EXPECT_EQ(seen.nice.at("cell-0.jpg"), own);
        EXPECT_EQ(seen.nice.at("cell-2.jpg"), own);
    }

    gate->openForGood();
    settle();
    for (auto& answers : shown) EXPECT_TRUE(answers.only().ok());
    EXPECT_EQ(renderCount(), 7u);
}

// The photos of the open folder are what the user waits for: their work ahead of need runs
// at the process's own priority, and only work for a folder not on show gives way.
TEST_F(WorkQueue, OnlyWorkForAFolderNotOnShowRendersAtALowerPriority) {
    cache->maxItemsInFlight = 5;  // four slots ahead of need: all four items render at once
    gate = std::make_unique<test::RenderGate>();
    cache->setPriorityDirectory(dir / "Shoot");
    RenderThreads seen;
    recordRenderThreads(seen);
    const auto elsewhere = [&](const std::string& name) {
        const fs::path file = dir / "Elsewhere" / name;
        writeFile(file, "image bytes of " + name);
        test::setModificationDate(file, test::referenceDate(7e8));
        return file;
    };
    cache->generateCaches(elsewhere("far-batch.jpg"), {Resolution::tiny}, Lane::prefetch, 0);
    cache->generateCaches(image("shown-batch.jpg"), {Resolution::tiny}, Lane::prefetch, 0);
    cache->generateCache(elsewhere("far-level.jpg"), Resolution::small, 0, Lane::prefetch, 0);
    cache->generateCache(image("shown-level.jpg"), Resolution::small, 0, Lane::prefetch, 0);
    gate->waitForArrivals(4);
    {
        std::lock_guard guard(seen.lock);
        const int own = ::getpriority(PRIO_PROCESS, 0);
        const int yielding = std::min(own + 10, 19);
        EXPECT_EQ(seen.nice, (std::map<std::string, int>{{"far-batch.jpg", yielding},
                                                      {"far-level.jpg", yielding},
                                                      {"shown-batch.jpg", own},
                                                      {"shown-level.jpg", own}}));
        // A nice value is relative: in a program started with `nice -n 19` only the idle
        // classes still put the far folder's work behind the open one's.
        const platform::ThreadClass idle{true, true}, normal{};
        EXPECT_EQ(seen.classes, (std::map<std::string, platform::ThreadClass>{{"far-batch.jpg", idle},
                                                                        {"far-level.jpg", idle},
                                                                        {"shown-batch.jpg", normal},
                                                                        {"shown-level.jpg", normal}}));
    }
    gate->openForGood();
    settle();
    EXPECT_EQ(renderCount(), 4u);
}

// While the window computes the frames of a drag, the open folder's fill starts its photos at
// the background's priority (it keeps running on what the frames leave); cells on screen do
// not, and once the frames stop the fill's next photo starts at the process's own again.
TEST_F(WorkQueue, TheOpenFolderFillGivesWayWhileTheWindowComputesFramesAndNotAfter) {
    cache->maxItemsInFlight = 5;
    gate = std::make_unique<test::RenderGate>();
    cache->setPriorityDirectory(dir / "Shoot");
    RenderThreads seen;
    recordRenderThreads(seen);

    platform::noteWindowFrameWork();
    cache->generateCaches(image("fill-during.jpg"), {Resolution::tiny}, Lane::prefetch, 0);
    gate->waitForArrivals(1);
    // Half the pause allowed between two frames: still the same drag.
    clock.clock().advance(platform::Duration(platform::windowFrameWorkLinger / 2));
    cache->generateCaches(image("fill-between.jpg"), {Resolution::tiny}, Lane::prefetch, 0);
    gate->waitForArrivals(2);
    clock.clock().advance(platform::Duration(platform::windowFrameWorkLinger));
    cache->generateCaches(image("fill-after.jpg"), {Resolution::tiny}, Lane::prefetch, 0);
    gate->waitForArrivals(3);
    platform::noteWindowFrameWork();
    const fs::path cell = image("cell-during.jpg");
    cache->markVisible(cell);
    cache->generateCache(cell, Resolution::tiny, 0, Lane::visible, 0);
    gate->waitForArrivals(4);
    {
        std::lock_guard guard(seen.lock);
        const int own = ::getpriority(PRIO_PROCESS, 0);
        const int lower = std::min(own + platform::detail::WorkerPool::backgroundNice, 19);
        EXPECT_EQ(seen.nice, (std::map<std::string, int>{{"fill-during.jpg", lower},
                                                      {"cell-during.jpg", own},
                                                      {"fill-between.jpg", lower},
                                                      {"fill-after.jpg", own}}));
    }
    gate->openForGood();
    settle();
    EXPECT_EQ(renderCount(), 4u);
}

TEST_F(WorkQueue, CancellingQueuedPrefetchAnswersItAndKeepsTheRest) {
    gate = std::make_unique<test::RenderGate>();
    const fs::path running = image("running.jpg");
    Answers runningAnswer;
    cache->generateCache(running, Resolution::tiny, 0, Lane::prefetch, 0, runningAnswer.completion());
    gate->waitForArrivals(1);

    const fs::path prefetched = image("prefetched.jpg");
    const fs::path batched = image("batched.jpg");
    const fs::path shown = image("shown.jpg");
    makeValid(batched, {Resolution::tiny});
    Answers single, joined, visible;
    std::vector<LevelURLMap> batchAnswers;
    cache->generateCache(prefetched, Resolution::tiny, 0, Lane::prefetch, 0, single.completion());
    cache->generateCache(prefetched, Resolution::tiny, 0, Lane::visible, 0, joined.completion());
    for (int i = 0; i < 2; ++i)
        cache->generateCaches(batched, {}, Lane::prefetch, 0, [&](const LevelURLMap& m) { batchAnswers.push_back(m); });
    cache->generateCache(shown, Resolution::tiny, 0, Lane::visible, 0, visible.completion());
    EXPECT_EQ(cache->debugCounts().queued, 3);

    cache->cancelQueuedPrefetch();
    EXPECT_EQ(cache->debugQueueSnapshot().queuedPaths, std::vector<std::string>{shown.string()});
    // The key is free at once: a new request queues a new item.
    Answers again;
    cache->generateCache(prefetched, Resolution::tiny, 0, Lane::visible, 0, again.completion());

    gate->openForGood();
    settle();
    EXPECT_EQ(errorOf(single.only()), CacheError::cancelled);
    EXPECT_EQ(errorOf(joined.only()), CacheError::cancelled);
    ASSERT_EQ(batchAnswers.size(), 2u);
    for (const auto& answer : batchAnswers)
        EXPECT_EQ(answer, (LevelURLMap{{Resolution::tiny, cache->levelURL(batched, Resolution::tiny, {})}}));
    EXPECT_TRUE(runningAnswer.only().ok());
    EXPECT_TRUE(visible.only().ok());
    EXPECT_TRUE(again.only().ok());
    EXPECT_EQ(renders(), (std::vector<std::string>{"running.jpg@256", "shown.jpg@256", "prefetched.jpg@256"}));
    EXPECT_NE(newLog().find("🧹 CACHE: cancelled 2 queued prefetch jobs (folder changed)"), std::string::npos);
}

TEST_F(WorkQueue, AWithdrawnVisibleLevelLeavesTheQueueUnlessItRunsOrOthersWait) {
    gate = std::make_unique<test::RenderGate>();
    const fs::path running = image("running.jpg");
    Answers runningAnswer;
    cache->generateCache(running, Resolution::tiny, 0, Lane::visible, 0, runningAnswer.completion());
    gate->waitForArrivals(1);

    const fs::path passed = image("passed.jpg");
    const fs::path shared = image("shared.jpg");
    const fs::path background = image("background.jpg");
    Answers passedAnswer, sharedAnswer, joinedAnswer, backgroundAnswer;
    cache->generateCache(passed, Resolution::small, 0, Lane::visible, 0, passedAnswer.completion());
    cache->generateCache(shared, Resolution::small, 0, Lane::visible, 0, sharedAnswer.completion());
    cache->generateCache(shared, Resolution::small, 0, Lane::visible, 0, joinedAnswer.completion());
    cache->generateCache(background, Resolution::small, 0, Lane::prefetch, 0, backgroundAnswer.completion());

    EXPECT_FALSE(cache->withdrawQueuedLevel(running, Resolution::tiny));      // already running
    EXPECT_FALSE(cache->withdrawQueuedLevel(passed, Resolution::tiny));       // another level
    EXPECT_FALSE(cache->withdrawQueuedLevel(shared, Resolution::small));      // someone else waits
    EXPECT_FALSE(cache->withdrawQueuedLevel(background, Resolution::small));  // not the visible lane
    EXPECT_TRUE(cache->withdrawQueuedLevel(dir / "Shoot" / "." / "passed.jpg", Resolution::small));
    EXPECT_EQ(errorOf(passedAnswer.only()), CacheError::cancelled);
    EXPECT_EQ(cache->debugCounts().queued, 2);
    // The key is free again: the cell coming back into view queues the level anew.
    Answers again;
    cache->generateCache(passed, Resolution::small, 0, Lane::visible, 0, again.completion());

    gate->openForGood();
    settle();
    EXPECT_TRUE(runningAnswer.only().ok());
    EXPECT_TRUE(sharedAnswer.only().ok());
    EXPECT_TRUE(joinedAnswer.only().ok());
    EXPECT_TRUE(backgroundAnswer.only().ok());
    EXPECT_TRUE(again.only().ok());
    EXPECT_EQ(passedAnswer.count(), 1u);
    EXPECT_EQ(renders(), (std::vector<std::string>{"running.jpg@256", "shared.jpg@512", "background.jpg@512",
                                                   "passed.jpg@512"}));
}

TEST_F(WorkQueue, AnAbandonedRunningItemLeavesANewerItemOfItsKeyAlone) {
    gate = std::make_unique<test::RenderGate>();
    const fs::path photo = image("p.jpg");
    Answers old, oldWaiter, fresh, freshWaiter;
    cache->generateCache(photo, Resolution::tiny, 0, Lane::visible, 0, old.completion());
    gate->waitForArrivals(1);
    cache->generateCache(photo, Resolution::tiny, 0, Lane::visible, 0, oldWaiter.completion());

    const auto invalidated = GenerationError::cache(CacheError::failedToLoadImage);
    MultiResolutionCacheTestAccess::abandonWorkForImage(*cache, photo, invalidated);
    EXPECT_EQ(errorOf(oldWaiter.only()), CacheError::failedToLoadImage);

    // A new item under the same key, with a waiter of its own, while the old one still runs.
    cache->generateCache(photo, Resolution::tiny, 0, Lane::visible, 0, fresh.completion());
    cache->generateCache(photo, Resolution::tiny, 0, Lane::visible, 0, freshWaiter.completion());
    EXPECT_EQ(cache->debugCounts().generatingKeys, 1);

    gate->pass();  // the old item finishes: it answers only its own completion
    gate->waitForArrivals(2);
    // Its answer goes through the processing queue and may come after the next render began.
    old.waitFor(1);
    EXPECT_TRUE(old.only().ok());
    EXPECT_EQ(fresh.count(), 0u);
    EXPECT_EQ(freshWaiter.count(), 0u);
    EXPECT_EQ(cache->debugCounts().generatingKeys, 1);

    gate->openForGood();
    settle();
    EXPECT_TRUE(fresh.only().ok());
    EXPECT_TRUE(freshWaiter.only().ok());
    EXPECT_EQ(renderCount(), 2u);
    EXPECT_EQ(cache->debugCounts().generatingKeys, 0);
}

TEST_F(WorkQueue, ClaimsAndQueuedItemsShareTheKeyBookkeeping) {
    const fs::path photo = image("c.jpg");
    const std::string key = MultiResolutionCache::levelKey(photo, Resolution::tiny, {});
    ASSERT_TRUE(MultiResolutionCacheTestAccess::claimLevelKey(*cache, key));
    EXPECT_FALSE(MultiResolutionCacheTestAccess::claimLevelKey(*cache, key));
    Answers joined;
    cache->generateCache(photo, Resolution::tiny, 0, Lane::visible, 0, joined.completion());
    EXPECT_TRUE(cache->isWorkQueueIdle());
    const auto waiters = MultiResolutionCacheTestAccess::releaseLevelKey(*cache, key);
    ASSERT_EQ(waiters.size(), 1u);
    waiters[0](LevelResult(fs::path("/level")));
    EXPECT_EQ(joined.only().value(), fs::path("/level"));

    // Clearing answers queued single items and their waiters, and frees their keys.
    gate = std::make_unique<test::RenderGate>();
    cache->generateCaches(image("batch.jpg"), {Resolution::tiny}, Lane::visible, 0);
    gate->waitForArrivals(1);
    Answers queued, waiter;
    cache->generateCache(photo, Resolution::small, 0, Lane::visible, 0, queued.completion());
    cache->generateCache(photo, Resolution::small, 0, Lane::visible, 0, waiter.completion());
    MultiResolutionCacheTestAccess::abandonQueuedSingleItems(*cache, GenerationError::cache(CacheError::failedToLoadImage));
    EXPECT_EQ(errorOf(queued.only()), CacheError::failedToLoadImage);
    EXPECT_EQ(errorOf(waiter.only()), CacheError::failedToLoadImage);
    EXPECT_EQ(cache->debugCounts().generatingKeys, 0);
    EXPECT_EQ(cache->debugCounts().queued, 0);
}

TEST_F(WorkQueue, DestroyingTheCacheAnswersWhatItHeld) {
    gate = std::make_unique<test::RenderGate>();
    const fs::path photo = image("d.jpg");
    const fs::path retried = image("retried.jpg");
    failNext(retried, {CacheError::failedToLoadImage});
    Answers running, queued, waiter, retry, retryWaiter;
    std::vector<LevelURLMap> batch;
    cache->generateCache(retried, Resolution::tiny, 0, Lane::visible, 0, retry.completion());
    cache->generateCache(retried, Resolution::tiny, 0, Lane::visible, 0, retryWaiter.completion());
    gate->waitForArrivals(1);
    gate->pass();
    settle();  // the retry now waits on the clock
    cache->generateCache(photo, Resolution::tiny, 0, Lane::visible, 0, running.completion());
    gate->waitForArrivals(2);
    cache->generateCache(photo, Resolution::small, 0, Lane::visible, 0, queued.completion());
    cache->generateCache(photo, Resolution::small, 0, Lane::visible, 0, waiter.completion());
    cache->generateCaches(photo, {Resolution::large}, Lane::visible, 0, [&](const LevelURLMap& m) { batch.push_back(m); });

    // The destructor waits for the running item, which the gate holds until the end has begun
    // (opened sooner, the item could hand the queued one on before the cache began to go).
    MultiResolutionCache* going = cache.get();
    std::thread destroyer([&] { cache.reset(); });
    waitForTheEnd(*going);
    gate->openForGood();
    destroyer.join();
    // An item handed to the processing queue just before answers for itself there.
    settle();
    EXPECT_TRUE(running.only().ok());
    EXPECT_EQ(errorOf(queued.only()), CacheError::cancelled);
    EXPECT_EQ(errorOf(waiter.only()), CacheError::cancelled);
    EXPECT_EQ(errorOf(retry.only()), CacheError::cancelled);
    EXPECT_EQ(errorOf(retryWaiter.only()), CacheError::cancelled);
    EXPECT_EQ(batch.size(), 1u);
    // Work that comes due later finds no cache and touches nothing.
    advance(5);
    EXPECT_EQ(retry.count(), 1u);
}

// The shared cache is never destroyed: at the program's end its work is ended instead. A
// decode in flight is not waited for (a quit waited seconds for RAW decodes), the rest is
// cancelled, and nothing starts after that.
TEST_F(WorkQueue, EndingTheWorkReturnsAtOnceWhileADecodeRunsAndCancelsTheRest) {
    gate = std::make_unique<test::RenderGate>();
    const fs::path photo = image("e.jpg");
    Answers running, queued, later;
    cache->generateCache(photo, Resolution::tiny, 0, Lane::visible, 0, running.completion());
    gate->waitForArrivals(1);
    cache->generateCache(photo, Resolution::small, 0, Lane::visible, 0, queued.completion());

    // The gate holds the running decode for as long as the test likes: the end must not wait.
    // (Nothing here drains the main queue while the gate is shut: a drain waits for the decode.)
    auto ended = std::async(std::launch::async, [&] { cache->endWork(); });
    const bool returned = ended.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "endWork waited for the running decode";
    EXPECT_FALSE(MultiResolutionCacheTestAccess::isAlive(*cache));
    EXPECT_EQ(queued.count(), 1u);
    EXPECT_EQ(running.count(), 0u);

    // The abandoned decode goes on on its own thread with the cache it still holds.
    gate->openForGood();
    ended.wait();
    settle();
    EXPECT_EQ(running.count(), 1u);
    EXPECT_EQ(errorOf(queued.only()), CacheError::cancelled);

    // Work asked for afterwards is never started; it is answered only if the cache goes.
    cache->generateCache(photo, Resolution::large, 0, Lane::visible, 0, later.completion());
    settle();
    EXPECT_EQ(renderCount(), 1u);
    EXPECT_EQ(later.count(), 0u);
    cache.reset();
    EXPECT_EQ(errorOf(later.only()), CacheError::cancelled);
}

}  // namespace
}  // namespace vt
