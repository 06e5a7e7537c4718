// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Scheduler/ThumbnailScheduler.h"

#include "Cache/OpenEditors/RawEditorRegistry.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/System/ThreadClass.h"
#include "support/TestEnvironment.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include <sys/resource.h>

namespace vt {
namespace {

namespace fs = std::filesystem;
using platform::ThermalState;
using testing::ElementsAre;
using testing::IsEmpty;

// The scheduler against a fake cache, machine and log, on a manual clock.
class ThumbnailSchedulerTest : public testing::Test {
protected:
    struct Request {
        double at;  // seconds since the test started
        fs::path image;
        std::vector<Resolution> levels;
        Lane lane;
        std::int64_t boost;
        std::weak_ptr<ThumbnailScheduler> owner;
        std::string key;
        platform::DispatchGroup group;
    };

    ThumbnailSchedulerTest() {
        // The fewest there are on any machine, so that the batches below do not depend on it.
        scheduler->otherSlots = 6;
        auto& cache = scheduler->cache;
        cache.isUndecodable = [this](const fs::path& image) {
            std::lock_guard lock(mutex);
            return undecodable.count(image.filename().string()) > 0;
        };
        cache.isLevelValid = [this](const fs::path& image, Resolution) {
            std::lock_guard lock(mutex);
            return valid.count(image.filename().string()) > 0;
        };
        cache.isWorkQueueIdle = [this] {
            std::lock_guard lock(mutex);
            return cacheIdle;
        };
        // The fake cache holds the requests not yet answered, and one item more while it
        // has foreground work.
        cache.workItemCount = [this] {
            std::lock_guard lock(mutex);
            return unanswered.size() + (cacheIdle ? 0 : 1);
        };
        cache.generateCaches = [this](const fs::path& image, const std::vector<Resolution>& levels, Lane lane,
                                      std::int64_t boost, std::weak_ptr<ThumbnailScheduler> owner, std::string key,
                                      platform::DispatchGroup group) {
            Request request{elapsed(), image, levels, lane, boost,
                            std::move(owner), std::move(key), std::move(group)};
            bool now = false;
            {
                std::lock_guard lock(mutex);
                requests.push_back(request);
                now = answerAtOnce;
                if (!now) unanswered.push_back(request);
            }
            if (now) answer(request);
        };
        scheduler->thermalState = [this] {
            std::lock_guard lock(mutex);
            ++thermalReads;
            return thermal;
        };
        scheduler->isLowPowerModeEnabled = [this] {
            std::lock_guard lock(mutex);
            return lowPower;
        };
        scheduler->log = [this](const std::string& line) {
            std::lock_guard lock(mutex);
            lines.push_back(line);
        };
    }

    ~ThumbnailSchedulerTest() override { resetRawEditorRegistryForTesting(); }

    // Seconds since the test started, to the microsecond.
    double elapsed() const { return std::round((ThumbnailScheduler::holdClockNow() - start) * 1e6) / 1e6; }

    // What the cache does when a batch is answered.
    static void answer(Request& request) {
        if (auto owner = request.owner.lock()) owner->removeInFlightKey(request.key);
        request.group.leave();
    }
    // Answers every open request but those of the images named in `held`.
    void answerAll(const std::set<std::string>& held = {}) {
        std::vector<Request> open;
        {
            std::lock_guard lock(mutex);
            for (auto it = unanswered.begin(); it != unanswered.end();) {
                if (held.count(it->image.filename().string())) {
                    ++it;
                    continue;
                }
                open.push_back(std::move(*it));
                it = unanswered.erase(it);
            }
        }
        for (Request& request : open) answer(request);
    }
    std::vector<std::string> requested() {
        std::lock_guard lock(mutex);
        std::vector<std::string> names;
        for (const auto& request : requests) names.push_back(request.image.filename().string());
        return names;
    }

    static std::vector<fs::path> images(const fs::path& folder, const std::vector<std::string>& names) {
        std::vector<fs::path> paths;
        for (const auto& name : names) paths.push_back(folder / name);
        return paths;
    }
    void schedule(const fs::path& folder, const std::vector<std::string>& names) {
        scheduler->scheduleFolder(folder, images(folder, names));
        clock.advance(0);
    }

    // File names of the requests, grouped by the time they were made.
    std::map<double, std::vector<std::string>> batches() {
        std::lock_guard lock(mutex);
        std::map<double, std::vector<std::string>> byTime;
        for (const auto& request : requests) byTime[request.at].push_back(request.image.filename().string());
        return byTime;
    }
    std::vector<std::string> logged() {
        std::lock_guard lock(mutex);
        return lines;
    }
    void set(ThermalState state) {
        std::lock_guard lock(mutex);
        thermal = state;
    }

    test::ManualClockScope clock;
    std::shared_ptr<ThumbnailScheduler> scheduler = std::make_shared<ThumbnailScheduler>();
    const double start = ThumbnailScheduler::holdClockNow();
    const fs::path folderA = "/Volumes/Archive/A";
    const fs::path folderB = "/Volumes/Archive/B";

    std::mutex mutex;
    std::set<std::string> valid;
    std::set<std::string> undecodable;
    bool cacheIdle = true;
    bool answerAtOnce = true;
    ThermalState thermal = ThermalState::nominal;
    bool lowPower = false;
    int thermalReads = 0;
    std::vector<Request> requests;
    std::vector<Request> unanswered;
    std::vector<std::string> lines;
};

std::vector<std::string> jpegs(int count, const std::string& prefix = "IMG_") {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) names.push_back(prefix + std::to_string(i) + ".jpg");
    return names;
}

TEST(ThumbnailSchedulerGridLevel, FromThumbnailSizeAndBackingScale) {
    struct Case {
        std::optional<double> size;
        double scale;
        Resolution level;
    };
    const std::vector<Case> cases = {
        {std::nullopt, 2.0, Resolution::medium},  // 280 × 2 = 560
        {0, 2.0, Resolution::medium},
        {-40, 2.0, Resolution::medium},
        {120, 2.0, Resolution::tiny},
        {128, 2.0, Resolution::tiny},
        {129, 2.0, Resolution::small},
        {128.25, 2.0, Resolution::small},  // 256.5 rounds away from zero
        {128.2, 2.0, Resolution::tiny},
        {256, 2.0, Resolution::small},
        {512, 2.0, Resolution::medium},
        {513, 2.0, Resolution::large},
        {280, 1.0, Resolution::small},
        {600, 1.0, Resolution::medium},
    };
    auto& defaults = platform::UserDefaults::standard();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.size ? *c.size : -1) << " @" << c.scale);
        if (c.size)
            defaults.set("thumbnailSize", Value(*c.size));
        else
            defaults.remove("thumbnailSize");
        ThumbnailScheduler::setBackingScale(c.scale);
        EXPECT_EQ(ThumbnailScheduler::gridResolution(), c.level);
    }
    ThumbnailScheduler::setBackingScale(0);  // ignored
    ThumbnailScheduler::setBackingScale(-1);
    EXPECT_EQ(ThumbnailScheduler::backingScale(), 1.0);
    ThumbnailScheduler::setBackingScale(2.0);
    defaults.remove("thumbnailSize");
}

TEST_F(ThumbnailSchedulerTest, BatchesNeverMixRawAndOthers) {
    // A warm machine pauses after each batch, which keeps the batches apart in time: 0.7 s
    // after a batch of other files, 2.625 s after a RAW batch.
    set(ThermalState::fair);
    schedule(folderA, {"a.jpg", "b.jpg", "c.CR3", "d.jpg"});
    clock.advance(10);
    EXPECT_EQ(batches(), (std::map<double, std::vector<std::string>>{
                             {0.0, {"a.jpg", "b.jpg"}}, {0.7, {"c.CR3"}}, {3.325, {"d.jpg"}}}));
    {
        std::lock_guard lock(mutex);
        const Request& first = requests.front();
        EXPECT_EQ(first.image, folderA / "a.jpg");
        EXPECT_EQ(first.levels, std::vector<Resolution>{Resolution::medium});
        EXPECT_EQ(first.lane, Lane::prefetch);
        EXPECT_EQ(first.boost, 0);
        EXPECT_EQ(first.key, "/Volumes/Archive/A/a.jpg#1024");
        EXPECT_EQ(first.owner.lock(), scheduler);
    }
    EXPECT_THAT(logged(), ElementsAre("🧊 SCHEDULER: A +4 queued (4 pending) @1024px",
                                      "🧊 SCHEDULER: A prefetch done — 4/4 in 4.0s"));
    EXPECT_EQ(scheduler->pendingCount(), 0);

    // Eight files of one kind: a full batch, then the rest.
    schedule(folderB, jpegs(8));
    clock.advance(10);
    std::vector<std::size_t> sizes;
    for (const auto& [at, names] : batches()) sizes.push_back(names.size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{2, 1, 1, 6, 2}));
}

// The open folder's photos are what the user waits for: a busy machine must not keep the
// scheduler from handing them out, so it runs at the process's own priority.
TEST_F(ThumbnailSchedulerTest, TheOpenFolderIsHandedOutAtTheProcesssOwnPriority) {
    std::promise<std::pair<int, platform::ThreadClass>> seen;
    scheduler->queue->async([&] { seen.set_value({::getpriority(PRIO_PROCESS, 0), platform::threadClass()}); });
    const auto [nice, threadClass] = seen.get_future().get();
    EXPECT_EQ(nice, ::getpriority(PRIO_PROCESS, 0));
    EXPECT_EQ(threadClass, platform::ThreadClass{});
}

// The slots stay full: while one photo is still being made, every photo answered beside it
// makes room for the next one at once.
TEST_F(ThumbnailSchedulerTest, EachAnsweredItemMakesRoomForTheNextWhileAnotherIsHeld) {
    answerAtOnce = false;
    schedule(folderA, jpegs(14));
    EXPECT_EQ(requested(), jpegs(6));

    answerAll({"IMG_1.jpg"});
    clock.advance(0);
    EXPECT_EQ(requested(), jpegs(11));
    answerAll({"IMG_1.jpg", "IMG_8.jpg"});
    clock.advance(0);
    EXPECT_EQ(requested(), jpegs(14));
    EXPECT_EQ(scheduler->pendingCount(), 0);

    // The folder is done only once its last photo is answered.
    answerAll({"IMG_1.jpg"});
    clock.advance(1);
    EXPECT_EQ(logged().back(), "🧊 SCHEDULER: A +14 queued (14 pending) @1024px");
    answerAll();
    clock.advance(0);
    EXPECT_EQ(logged().back(), "🧊 SCHEDULER: A prefetch done — 14/14 in 1.0s");
}

TEST_F(ThumbnailSchedulerTest, PauseGrowsInLowPowerModeAndWhenWarm) {
    struct Case {
        bool raw;
        bool lowPower;
        ThermalState thermal;
        double pause;
    };
    // No pause on a cool machine on mains power: background work gives way only to the user
    // (the gate's windows), to foreground work and to heat.
    const std::vector<Case> cases = {
        {false, false, ThermalState::nominal, 0},    {true, false, ThermalState::nominal, 0},
        {true, true, ThermalState::nominal, 3.75},   {false, false, ThermalState::fair, 0.7},
        {true, false, ThermalState::fair, 2.625},    {false, true, ThermalState::fair, 1.0},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(round);
        {
            std::lock_guard lock(mutex);
            lowPower = c.lowPower;
            thermal = c.thermal;
            requests.clear();
        }
        // One batch more than fits: the second comes one pause after the first.
        const fs::path folder = "/shoot/" + std::to_string(round++);
        schedule(folder, c.raw ? std::vector<std::string>{"1.NEF", "2.NEF", "3.NEF"} : jpegs(7));
        clock.advance(10);
        std::lock_guard lock(mutex);
        ASSERT_EQ(requests.size(), c.raw ? 3u : 7u);
        EXPECT_NEAR(requests.back().at - requests.front().at, c.pause, 1e-6);
    }
}

TEST_F(ThumbnailSchedulerTest, GateWaitsForHeatWindowsAndForegroundWork) {
    struct Case {
        std::string name;
        ThermalState thermal;
        double interaction;  // window length noted now (0: none)
        double editorBusy;
        bool idle;
        ThumbnailScheduler::GateDecision expected;
    };
    const std::vector<Case> cases = {
        {"open", ThermalState::nominal, 0, 0, true, {0, true}},
        {"warm is no reason to wait", ThermalState::fair, 0, 0, true, {0, true}},
        {"cache busy", ThermalState::nominal, 0, 0, false, {0.75, false}},
        {"serious", ThermalState::serious, 0, 0, true, {5, false}},
        {"critical beats everything", ThermalState::critical, 2, 4, false, {5, false}},
        {"scrolling", ThermalState::nominal, 2, 0, true, {2, false}},
        {"window about to close", ThermalState::nominal, 0.2, 0, true, {0.75, false}},
        {"editor busy", ThermalState::nominal, 0, 4, true, {4, false}},
        {"only the interaction window counts", ThermalState::nominal, 1, 4, true, {1, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto fresh = std::make_shared<ThumbnailScheduler>();
        fresh->cache = scheduler->cache;
        fresh->thermalState = [&] { return c.thermal; };
        {
            std::lock_guard lock(mutex);
            cacheIdle = c.idle;
        }
        if (c.interaction > 0) fresh->noteInteraction(c.interaction);
        if (c.editorBusy > 0) fresh->noteEditorBusy(c.editorBusy);
        const auto gate = fresh->gateDelay();
        EXPECT_EQ(gate.ready, c.expected.ready);
        EXPECT_NEAR(gate.delay, c.expected.delay, 1e-9);
    }

    // Once the interaction window has passed, the editor-busy window is looked at.
    scheduler->noteInteraction(1);
    scheduler->noteEditorBusy(4);
    clock.advance(1);
    EXPECT_NEAR(scheduler->gateDelay().delay, 3, 1e-9);
    clock.advance(2.5);
    EXPECT_NEAR(scheduler->gateDelay().delay, 0.75, 1e-9);
}

TEST_F(ThumbnailSchedulerTest, ClosedGateReturnsTheBatchToTheHeadAndRetriesAfterItsDelay) {
    answerAtOnce = false;
    scheduler->noteInteraction(2);  // a grid scroll now
    schedule(folderA, jpegs(8));
    EXPECT_THAT(batches(), IsEmpty());
    EXPECT_EQ(scheduler->pendingPaths().front(), (folderA / "IMG_1.jpg").string());
    EXPECT_EQ(scheduler->pendingCount(), 8);

    clock.advance(2);
    EXPECT_EQ(batches().size(), 1u);
    EXPECT_DOUBLE_EQ(batches().begin()->first, 2.0);

    // Too hot: the head batch goes back every 5 s and nothing is generated.
    set(ThermalState::serious);
    answerAll();
    clock.advance(0);
    const auto waiting = scheduler->pendingPaths();
    EXPECT_EQ(waiting, (std::vector<std::string>{(folderA / "IMG_7.jpg").string(), (folderA / "IMG_8.jpg").string()}));
    clock.advance(20);
    EXPECT_EQ(batches().size(), 1u);
    EXPECT_EQ(scheduler->pendingPaths(), waiting);

    set(ThermalState::nominal);
    clock.advance(5);
    const auto made = batches();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_NEAR(made.rbegin()->first, 27.0, 1e-9);  // the next 5 s retry
    answerAll();

    // Foreground work in the cache holds the scheduler too.
    {
        std::lock_guard lock(mutex);
        cacheIdle = false;
    }
    schedule(folderB, jpegs(3));
    clock.advance(30);
    EXPECT_EQ(batches().size(), 2u);
    EXPECT_EQ(scheduler->pendingCount(), 3);
}

TEST_F(ThumbnailSchedulerTest, ValidLevelsFinishWithoutAskingTheGate) {
    {
        std::lock_guard lock(mutex);
        for (const auto& name : jpegs(9)) valid.insert(name);
        thermal = ThermalState::critical;  // would hold any batch that reached the gate
    }
    schedule(folderA, jpegs(9));
    EXPECT_THAT(batches(), IsEmpty());
    {
        std::lock_guard lock(mutex);
        EXPECT_EQ(thermalReads, 0);
    }
    EXPECT_THAT(logged(), ElementsAre("🧊 SCHEDULER: A +9 queued (9 pending) @1024px",
                                      "🧊 SCHEDULER: A prefetch done — 9/9 in 0.0s"));
}

TEST_F(ThumbnailSchedulerTest, UndecodableAndX3FFilesAreNeverQueued) {
    {
        std::lock_guard lock(mutex);
        undecodable.insert("broken.jpg");
    }
    schedule(folderA, {"broken.jpg", "IMG_1.X3F", "IMG_2.jpg"});
    clock.advance(5);
    EXPECT_EQ(batches(), (std::map<double, std::vector<std::string>>{{0.0, {"IMG_2.jpg"}}}));
    EXPECT_THAT(logged(), ElementsAre("🧊 SCHEDULER: A +1 queued (1 pending) @1024px",
                                      "⛔️ SCHEDULER: A — 2 files that cannot be decoded left out of the queue "
                                      "(placeholders in the grid, not counted as missing thumbnails)",
                                      "🧊 SCHEDULER: A prefetch done — 1/1 in 0.0s"));

    // Nothing to queue: no line, no pump.
    {
        std::lock_guard lock(mutex);
        lines.clear();
    }
    schedule(folderB, {});
    clock.advance(5);
    EXPECT_THAT(logged(), IsEmpty());
}

TEST_F(ThumbnailSchedulerTest, AnotherFolderDropsThePendingWorkAndTheOldBatchCountsForNoOne) {
    answerAtOnce = false;
    schedule(folderA, jpegs(46));
    EXPECT_EQ(batches().size(), 1u);  // six in flight, forty pending

    schedule(folderB, jpegs(3, "B_"));
    EXPECT_EQ(scheduler->pendingCount(), 3);
    EXPECT_THAT(scheduler->pendingPaths(), ElementsAre((folderB / "B_1.jpg").string(), (folderB / "B_2.jpg").string(),
                                                       (folderB / "B_3.jpg").string()));

    answerAll();  // A's batch finishes after the change of folder
    clock.advance(1);
    answerAll();
    clock.advance(1);
    // B's batch follows A's at once, without a pause.
    const auto last = batches().rbegin()->second;
    ASSERT_GE(last.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(last.end() - 3, last.end()),
              (std::vector<std::string>{"B_1.jpg", "B_2.jpg", "B_3.jpg"}));
    EXPECT_THAT(logged(), ElementsAre("🧊 SCHEDULER: A +46 queued (46 pending) @1024px",
                                      "🧹 SCHEDULER: dropped 40 prefetch items on folder change → B",
                                      "🧊 SCHEDULER: B +3 queued (3 pending) @1024px",
                                      "🧊 SCHEDULER: B prefetch done — 3/3 in 1.0s"));
}

TEST_F(ThumbnailSchedulerTest, KeysInFlightOrPendingAreNotQueuedAgainUntilAnswered) {
    answerAtOnce = false;
    schedule(folderA, jpegs(8));  // six in flight, two pending
    // The same folder again (with a trailing separator): only the new image is added.
    auto again = images(folderA, jpegs(9));
    scheduler->scheduleFolder(folderA.string() + "/", again);
    clock.advance(0);
    EXPECT_EQ(logged().back(), "🧊 SCHEDULER: A +1 queued (3 pending) @1024px");

    scheduler->noteInteraction(10);  // the grid scrolls: the next batch stays pending
    answerAll();  // the cache's completion clears the keys through the weak scheduler
    schedule(folderA, {"IMG_1.jpg", "IMG_9.jpg"});
    EXPECT_EQ(logged().back(), "🧊 SCHEDULER: A +1 queued (4 pending) @1024px");
}

TEST_F(ThumbnailSchedulerTest, ImagesAreHandedOverAsTheCallerSpelledThemAndQueuedOncePerFile) {
    // Another spelling of a queued file is the same work; a "#" in a name, and a path short
    // enough to sit inside its key, come back intact after the batch waited at the head.
    const std::vector<fs::path> listed = {"/Volumes/Archive/A/./IMG_1.jpg", "/Volumes/Archive/A/IMG_1.jpg",
                                          "/Volumes/Archive/A/#2 best.jpg", "/A/3.jpg"};
    scheduler->noteInteraction(2);
    scheduler->scheduleFolder(folderA, listed);
    clock.advance(0);
    const std::vector<std::string> given = {"/Volumes/Archive/A/./IMG_1.jpg", "/Volumes/Archive/A/#2 best.jpg",
                                            "/A/3.jpg"};
    EXPECT_EQ(scheduler->pendingPaths(), given);
    scheduler->scheduleFolder(folderA, listed);
    clock.advance(0);
    EXPECT_EQ(scheduler->pendingCount(), 3);

    clock.advance(2);
    std::vector<std::string> images, keys;
    for (const auto& request : requests) {
        images.push_back(request.image.string());
        keys.push_back(request.key);
    }
    EXPECT_EQ(images, given);
    EXPECT_THAT(keys, ElementsAre("/Volumes/Archive/A/IMG_1.jpg#1024", "/Volumes/Archive/A/#2 best.jpg#1024",
                                  "/A/3.jpg#1024"));
}

TEST_F(ThumbnailSchedulerTest, ABatchAnsweredAfterTheSchedulerIsGoneIsHarmless) {
    answerAtOnce = false;
    schedule(folderA, jpegs(8));
    std::weak_ptr<ThumbnailScheduler> weak = scheduler;
    scheduler.reset();
    EXPECT_TRUE(weak.expired());  // the batches hold it only weakly
    answerAll();
    clock.advance(10);
    EXPECT_EQ(batches().size(), 1u);
}

TEST_F(ThumbnailSchedulerTest, ImagesOpenInAnEditorAreNeverHandedToTheCacheYetCountAsDone) {
    noteRawEditorOpened(folderA / "sub" / ".." / "IMG_2.jpg");
    schedule(folderA, jpegs(3));
    clock.advance(5);
    EXPECT_EQ(batches(), (std::map<double, std::vector<std::string>>{{0.0, {"IMG_1.jpg", "IMG_3.jpg"}}}));
    EXPECT_EQ(logged().back(), "🧊 SCHEDULER: A prefetch done — 3/3 in 0.0s");
}

}  // namespace
}  // namespace vt
