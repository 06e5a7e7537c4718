// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Generation/DevelopedRender.h"
#include "Cache/Scheduler/ThumbnailScheduler.h"
#include "Cache/Store/CacheMetadata.h"
#include "Cache/Store/LevelChangeLog.h"
#include "InvalidationTestSupport.h"
#include "WorkQueueTestSupport.h"
#include "Utils/FileMonitor/FileMonitor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

namespace vt {
namespace {

namespace fs = std::filesystem;
using platform::MainQueue;

using InvalidationTest = test::CacheInvalidationFixture;

TEST_F(InvalidationTest, DirectInvalidationDropsEveryVariantAndRequestsTheGridLevelAgain) {
    const fs::path image = photo("photo.jpg");
    render(image, {Resolution::tiny, Resolution::medium});
    test::writeFile(cache.imageFolder(image) / "metadata_x0badf00d.json", "{}");  // an older develop state
    cache.recordFailure(image, 2, "decoder hiccup");
    test::PostedImages invalidated("CacheInvalidated");

    const auto lines = test::loggedLines([&] {
        cache.invalidateCache(image, true, false);
        MainQueue::drain();
    });
    ASSERT_TRUE(test::containsLine(lines, "🌀 [REFRESH] invalidateCache photo.jpg developChange=true from: "));
    EXPECT_EQ(invalidated.images(), std::vector<std::string>{image.string()});
    EXPECT_EQ(developNotes, std::vector<fs::path>{image});
    EXPECT_FALSE(fs::exists(cache.imageFolder(image) / "metadata_x0badf00d.json"));
    EXPECT_FALSE(fs::exists(cache.levelURL(image, Resolution::medium, XMPTransformState())));
    // The failure memory was forgotten: one more light failure does not make it undecodable.
    cache.recordFailure(image, 2, "again");
    EXPECT_FALSE(cache.isUndecodable(image));
    // The grid's level was asked for again, and rendered.
    EXPECT_TRUE(valid(image, Resolution::tiny));
}

TEST_F(InvalidationTest, MonitorReportsWithinThreeSecondsOfADirectInvalidationAreEchoes) {
    const fs::path image = photo("echo.jpg", 300, 200);
    test::PostedImages invalidated("CacheInvalidated");
    cache.invalidateCache(image, true, false);
    MainQueue::drain();
    ASSERT_EQ(invalidated.images().size(), 1u);

    clockScope.advance(2);
    auto lines = test::loggedLines([&] {
        cache.invalidateCache(image, true, true);
        MainQueue::drain();
    });
    EXPECT_EQ(test::linesWithPrefix(lines, "🌀"),
              std::vector<std::string>{"🌀 [REFRESH] monitor skip echo.jpg — own write, already invalidated"});
    EXPECT_EQ(invalidated.images().size(), 1u);

    clockScope.advance(2);
    cache.invalidateCache(image, true, true);
    MainQueue::drain();
    EXPECT_EQ(invalidated.images().size(), 2u);
    // Only direct develop changes reach gallery publishing.
    EXPECT_EQ(developNotes.size(), 1u);
}

TEST_F(InvalidationTest, DevelopChangesOfAnImageInAnEditorWaitUntilItCloses) {
    const fs::path raw = dir / "edit.cr2";
    const fs::path other = dir / "edit.dng";  // same stem, its own sidecar: edit.dng.xmp
    for (const fs::path& file : {raw, other}) {
        test::writeFile(file, "raw");
        test::setModificationDate(file, clockScope.clock().now() - std::chrono::hours(1));
    }
    adopt(raw, Resolution::small);
    adopt(other, Resolution::small);
    test::PostedImages invalidated("CacheInvalidated");
    noteRawEditorOpened(raw);

    auto lines = test::loggedLines([&] {
        cache.invalidateCache(raw, true, false);
        cache.invalidateCache(other, true, true);
        MainQueue::drain();
    });
    EXPECT_TRUE(test::containsLine(lines, "🧾 grid refresh deferred for edit.cr2 (open in editor)"));
    EXPECT_FALSE(test::containsLine(lines, "🧾 grid refresh deferred for edit.dng (twin of an open editor)"));
    EXPECT_GE(ThumbnailScheduler::shared().holdWindows().editorBusyUntil, ThumbnailScheduler::holdClockNow() + 3.999);
    // The photo beside it writes another sidecar, so the editor does not hold its refresh.
    EXPECT_EQ(invalidated.images(), (std::vector<std::string>{other.string()}));
    EXPECT_TRUE(valid(raw, Resolution::small));

    // Closing the editor runs the owed refresh, once.
    noteRawEditorClosed(raw);
    MainQueue::drain();
    EXPECT_EQ(invalidated.images(), (std::vector<std::string>{other.string(), raw.string()}));
    EXPECT_FALSE(fs::exists(cache.levelURL(raw, Resolution::small, XMPTransformState())));
    noteRawEditorClosed(raw);
    MainQueue::drain();
    EXPECT_EQ(invalidated.images().size(), 2u);

    // Not deferred: a change that is not a develop change.
    adopt(raw, Resolution::small);
    noteRawEditorOpened(raw);
    cache.invalidateCache(raw, false, false);
    MainQueue::drain();
    EXPECT_EQ(invalidated.images().size(), 3u);
    EXPECT_FALSE(fs::exists(cache.levelURL(raw, Resolution::small, XMPTransformState())));
}

// An invalidation lands while the image's work runs and more is queued; a request arriving
// after it must get its own item. Every request is answered exactly once, nothing is left
// registered, and the grid level is rendered again.
TEST_F(InvalidationTest, InvalidationWhileWorkIsQueuedOrRunningAnswersEveryRequestOnce) {
    const fs::path image = photo("busy.jpg", 1200, 800);
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::mutex countsLock;
    std::map<Resolution, int> renders;
    std::map<std::string, int> answers;
    auto answer = [&](std::string name) {
        return [&, name](const LevelResult&) {
            std::lock_guard guard(countsLock);
            ++answers[name];
        };
    };
    bool lateRequestSent = false;
    bool tinyStarted = false;
    std::promise<void> started;
    cache.levelGenerator = [&](const fs::path& url, Resolution level, const XMPTransformState& state) {
        {
            std::lock_guard guard(countsLock);
            ++renders[level];
        }
        if (level == Resolution::tiny && !tinyStarted) {
            tinyStarted = true;
            started.set_value();
            gate.wait();
        }
        if (level == Resolution::medium && !lateRequestSent) {
            // Arrives after the invalidation freed the key of the item now running.
            lateRequestSent = true;
            cache.generateCache(url, Resolution::medium, 0, Lane::visible, 0, answer("late"));
        }
        return cache.generateLevel(url, level, state);
    };

    cache.generateCache(image, Resolution::tiny, 0, Lane::visible, 0, answer("running"));
    cache.generateCache(image, Resolution::tiny, 0, Lane::visible, 0, answer("joined"));
    cache.generateCache(image, Resolution::medium, 0, Lane::visible, 0, answer("queued"));
    started.get_future().wait();
    cache.invalidateCache(image, true, false);
    release.set_value();
    MainQueue::drain();

    EXPECT_EQ(answers, (std::map<std::string, int>{{"joined", 1}, {"late", 1}, {"queued", 1}, {"running", 1}}));
    EXPECT_TRUE(cache.isWorkQueueIdle());
    EXPECT_EQ(cache.debugCounts().generatingKeys, 0);
    EXPECT_TRUE(valid(image, Resolution::tiny));
    EXPECT_EQ(renders[Resolution::tiny], 2);
}

// The watcher sees the sidecar written beside the photo and the cache's subscriber turns it
// into an invalidation of the photo.
TEST_F(InvalidationTest, SidecarEditSeenByTheDirectoryWatcherInvalidatesItsPhoto) {
    const fs::path image = photo("watched.jpg", 600, 400);
    render(image, {Resolution::tiny, Resolution::medium});
    auto monitor = FileMonitor::create();
    cache.startFileChangeSubscription(*monitor);
    const fs::path sidecar = dir / "watched.xmp";
    ASSERT_TRUE(monitor->watch(sidecar));
    test::PostedImages invalidated("CacheInvalidated");

    const fs::path temporary = dir / ".watched.xmp.tmp";
    test::writeFile(temporary, test::sidecarPacket("tiff:Orientation=\"6\""));
    fs::rename(temporary, sidecar);
    // The watcher runs on a real inotify thread: wait for its report, bounded.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (invalidated.images().empty() && std::chrono::steady_clock::now() < deadline) {
        MainQueue::drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    MainQueue::drain();
    monitor->stopAll();

    EXPECT_EQ(invalidated.images(), std::vector<std::string>{image.string()});
    EXPECT_FALSE(fs::exists(cache.levelURL(image, Resolution::medium, XMPTransformState())));
    const XMPTransformState turned = cache.xmpTransform(image);
    EXPECT_EQ(turned.orientation, 6);
    EXPECT_TRUE(cache.isCacheValid(image, Resolution::tiny, turned));
}

TEST_F(InvalidationTest, SidecarEditByAnotherToolRendersTheGridLevelOnce) {
    const fs::path image = photo("edited.jpg", 1200, 800);
    render(image, {Resolution::tiny, Resolution::small});
    std::atomic<int> smallRenders{0};
    cache.levelGenerator = [&](const fs::path& url, Resolution level, const XMPTransformState& state) {
        if (level == Resolution::small) ++smallRenders;
        return cache.generateLevel(url, level, state);
    };
    cache.batchGenerator = [&](const fs::path& url, const std::vector<Resolution>& levels,
                               const XMPTransformState& state) {
        auto generated = cache.generateLevels(url, levels, state);
        if (generated) {
            const auto found = generated->find(Resolution::small);
            if (found != generated->end() && found->second.flag) ++smallRenders;
        }
        return generated;
    };
    auto monitor = FileMonitor::create();
    cache.startFileChangeSubscription(*monitor);
    const fs::path sidecar = dir / "edited.xmp";
    ASSERT_TRUE(monitor->watch(sidecar));
    // What reacts to the invalidation in the program: the scheduler's batch for the image's
    // missing levels (after the folder's rescan) and the grid's request for its 512 px cell.
    // Both land while the loop is busy, so the batch runs while the grid's request waits.
    std::atomic<int> gridAnswers{0};
    std::string gridLevel;
    auto& center = platform::NotificationCenter::defaultCenter();
    platform::ScopedObservation reactions(
        center, center.addObserver("CacheInvalidated", platform::DispatchQueue::main(), [&](const platform::Notification&) {
            cache.processingQueue->async([&] {
                cache.generateCaches(image, {Resolution::tiny, Resolution::small}, Lane::prefetch, 0);
                cache.generateCache(image, Resolution::small, 0, Lane::visible, 0, [&](const LevelResult& result) {
                    if (result.ok()) gridLevel = result.value().string();
                    ++gridAnswers;
                });
            });
        }));

    const fs::path temporary = dir / ".edited.xmp.tmp";
    test::writeFile(temporary, test::sidecarPacket("crs:Exposure2012=\"+1.00\""));
    fs::rename(temporary, sidecar);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((gridAnswers == 0 || !cache.isWorkQueueIdle()) && std::chrono::steady_clock::now() < deadline) {
        MainQueue::drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    MainQueue::drain();
    monitor->stopAll();

    EXPECT_EQ(gridAnswers, 1);
    EXPECT_EQ(smallRenders, 1);
    EXPECT_EQ(gridLevel, cache.levelURL(image, Resolution::small, cache.xmpTransform(image)).string());
    EXPECT_TRUE(valid(image, Resolution::small));
}

TEST_F(InvalidationTest, RefreshIfStale) {
    struct Case {
        std::string name;
        std::function<void(CacheMetadata&)> stored;  // what the metadata file says
        bool overridden;
        bool invalidates;
    };
    const std::vector<Case> cases = {
        {"fresh", [](CacheMetadata&) {}, false, false},
        {"no size", [](CacheMetadata& m) { m.sourceByteSize.reset(); }, false, true},
        {"other size", [](CacheMetadata& m) { *m.sourceByteSize += 1; }, false, true},
        {"older than the file", [](CacheMetadata& m) { m.cacheCreationDate -= std::chrono::hours(2); }, false, true},
        {"served by the provider", [](CacheMetadata& m) { m.sourceByteSize.reset(); }, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path image = photo(c.name + ".jpg", 300, 200);
        render(image, {Resolution::small});
        const fs::path file = cache.metadataURL(image, XMPTransformState());
        auto metadata = CacheMetadata::decode(test::readFile(file));
        ASSERT_TRUE(metadata.ok());
        c.stored(*metadata);
        test::writeFile(file, *metadata->encode());
        cache.cacheSuffixOverrideProvider = [&](const fs::path&) -> std::optional<std::string> {
            if (c.overridden) return std::string();
            return std::nullopt;
        };
        test::PostedImages invalidated("CacheInvalidated");
        cache.refreshIfStale(image);
        MainQueue::drain();
        EXPECT_EQ(invalidated.images().size(), c.invalidates ? 1u : 0u);
    }
    cache.cacheSuffixOverrideProvider = {};
    // Nothing cached, or no source: nothing to compare.
    test::PostedImages invalidated("CacheInvalidated");
    cache.refreshIfStale(photo("never.jpg", 300, 200));
    cache.refreshIfStale(dir / "gone.jpg");
    MainQueue::drain();
    EXPECT_TRUE(invalidated.images().empty());
}

TEST_F(InvalidationTest, RekeyMovesTheFolderToTheNewPath) {
    const fs::path from = photo("before.jpg", 300, 200);
    // Readers of the cache's record of level changes learn of the render and of the move.
    const auto start = cache.levelChanges().readSince(std::nullopt).end;
    render(from, {Resolution::small});
    const auto rendered = cache.levelChanges().readSince(start);
    ASSERT_TRUE(rendered.changes);
    EXPECT_EQ(*rendered.changes, (LevelChangeLog::Changes{{cache.pathHash(from), {Resolution::small}}}));
    const fs::path to = dir / "after.jpg";
    test::writeFile(cache.imageFolder(to) / "stale.heic", "left from an earlier file");
    holdBackGridRefresh(from);
    std::vector<fs::path> redeemed;
    CacheInvalidationHook::install([&](const fs::path& image, bool, bool) { redeemed.push_back(image); });

    auto lines = test::loggedLines([&] { cache.rekey(from, to); });
    EXPECT_EQ(test::linesWithPrefix(lines, "🏷️"), std::vector<std::string>{"🏷️ cache re-keyed: before.jpg → after.jpg"});
    const auto moved = cache.levelChanges().readSince(rendered.end);
    ASSERT_TRUE(moved.changes);
    EXPECT_TRUE(moved.changes->count(cache.pathHash(to)));
    EXPECT_FALSE(fs::exists(cache.imageFolder(from)));
    EXPECT_TRUE(fs::exists(cache.levelURL(to, Resolution::small, XMPTransformState())));
    EXPECT_FALSE(fs::exists(cache.imageFolder(to) / "stale.heic"));
    // The refresh owed under the old path is gone with it.
    noteRawEditorClosed(from);
    MainQueue::drain();
    EXPECT_TRUE(redeemed.empty());

    // Nothing cached under the old path: nothing moves; the same path: nothing changes.
    lines = test::loggedLines([&] {
        cache.rekey(dir / "uncached.jpg", to);
        cache.rekey(to, to);
    });
    EXPECT_TRUE(test::linesWithPrefix(lines, "🏷️").empty());
    EXPECT_TRUE(fs::exists(cache.levelURL(to, Resolution::small, XMPTransformState())));
}

TEST_F(InvalidationTest, ClearCacheKeepsBatchesAndAnswersSingleRequests) {
    const fs::path first = photo("first.jpg", 300, 200);
    const fs::path single = photo("single.jpg", 300, 200);
    const fs::path batchA = photo("batchA.jpg", 300, 200);
    const fs::path batchB = photo("batchB.jpg", 300, 200);
    const fs::path broken = dir / "broken.jpg";
    test::writeFile(broken, "not a picture");
    cache.recordFailure(broken, 3, "broken");
    ASSERT_TRUE(cache.isUndecodable(broken));
    auto watcherCount = FileMonitor::shared().directoryMonitorCountForTesting();
    ASSERT_TRUE(FileMonitor::shared().watch(dir / "kept.xmp"));
    ++watcherCount;

    // The first item holds the only slot while the rest is queued behind it.
    cache.maxItemsInFlight = 1;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    cache.levelGenerator = [&](const fs::path& url, Resolution level, const XMPTransformState& state) {
        if (url == first) gate.wait();
        return cache.generateLevel(url, level, state);
    };
    std::vector<std::string> singleAnswers;
    auto recordSingle = [&](const LevelResult& result) {
        singleAnswers.push_back(result.ok() ? "ok" : result.error().cacheError() == CacheError::failedToLoadImage
                                                         ? "failedToLoadImage"
                                                         : result.error().message);
    };
    std::map<fs::path, LevelURLMap> batchAnswers;
    cache.generateCache(first, Resolution::tiny, 0, Lane::visible, 0, [](const LevelResult&) {});
    cache.generateCache(single, Resolution::tiny, 0, Lane::visible, 0, recordSingle);
    cache.generateCache(single, Resolution::tiny, 0, Lane::visible, 0, recordSingle);  // joins
    for (const fs::path& image : {batchA, batchB})
        cache.generateCaches(image, {Resolution::small}, Lane::visible, 0,
                             [&, image](const LevelURLMap& levels) { batchAnswers[image] = levels; });
    cache.clearCache();
    release.set_value();
    MainQueue::drain();
    clockScope.advance(MultiResolutionCache::kStatusFlushDelay);

    EXPECT_EQ(singleAnswers, (std::vector<std::string>{"failedToLoadImage", "failedToLoadImage"}));
    EXPECT_FALSE(fs::exists(cache.imageFolder(first)));  // rendered before the clearing
    // Both batches stayed and rendered into the new folder.
    ASSERT_EQ(batchAnswers.size(), 2u);
    EXPECT_TRUE(fs::exists(cache.levelURL(batchA, Resolution::small, XMPTransformState())));
    EXPECT_TRUE(fs::exists(cache.levelURL(batchB, Resolution::small, XMPTransformState())));
    EXPECT_FALSE(cache.isUndecodable(broken));
    EXPECT_EQ(FileMonitor::shared().directoryMonitorCountForTesting(), watcherCount);
    FileMonitor::shared().unwatch(dir / "kept.xmp");
    const auto log = cache.cacheLog.get();
    EXPECT_EQ(std::count(log.begin(), log.end(), CacheLogEntry::info("Cache cleared")), 1);

    // A later request for the same level is a new item of its own.
    singleAnswers.clear();
    cache.generateCache(single, Resolution::tiny, 0, Lane::visible, 0, recordSingle);
    MainQueue::drain();
    EXPECT_EQ(singleAnswers, std::vector<std::string>{"ok"});
}

TEST_F(InvalidationTest, GenerateLevelNowRendersTheFirstFour) {
    std::vector<fs::path> images;
    for (int i = 0; i < 6; ++i) images.push_back(photo("now" + std::to_string(i) + ".jpg", 300, 200));
    render(images[0], {Resolution::tiny});
    const auto renderedBefore = fs::last_write_time(cache.levelURL(images[0], Resolution::tiny, XMPTransformState()));
    test::PostedImages ready("ThumbnailReady");

    cache.generateLevelNow(images, Resolution::tiny);
    MainQueue::drain();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(valid(images[std::size_t(i)], Resolution::tiny), i < 4) << i;
    EXPECT_EQ(fs::last_write_time(cache.levelURL(images[0], Resolution::tiny, XMPTransformState())), renderedBefore);
    auto posted = ready.images();
    std::sort(posted.begin(), posted.end());
    EXPECT_EQ(posted, (std::vector<std::string>{images[1].string(), images[2].string(), images[3].string()}));

    // Other levels announce nothing.
    cache.generateLevelNow({images[4]}, Resolution::small);
    MainQueue::drain();
    EXPECT_TRUE(valid(images[4], Resolution::small));
    EXPECT_EQ(ready.images().size(), 3u);
}

// Folders opened one after another while a RAW develops: the first images of the folders
// left behind are not rendered once a newer folder supersedes them, and the renders waiting
// for the develop engine do not take the pool threads that other work needs.
TEST_F(InvalidationTest, ImmediateRendersOfFoldersOpenedInARowNeitherPileUpNorStarveOtherWork) {
    constexpr int kFolders = 20;  // 80 RAW files: more than the pool has threads
    std::vector<std::vector<fs::path>> folders(kFolders);
    for (int f = 0; f < kFolders; ++f) {
        for (int i = 0; i < 4; ++i) {
            const fs::path raw = dir / ("f" + std::to_string(f) + "_" + std::to_string(i) + ".cr2");
            test::writeFile(raw, "raw");
            test::setModificationDate(raw, clockScope.clock().now() - std::chrono::hours(1));
            folders[std::size_t(f)].push_back(raw);
        }
    }
    std::mutex lock;
    std::vector<fs::path> developed;
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    installDevelopEngine([&](const DevelopEngineRequest& request) -> std::optional<platform::Picture> {
        bool first = false;
        {
            std::lock_guard guard(lock);
            developed.push_back(request.url);
            first = developed.size() == 1;
        }
        if (first) {
            entered.set_value();
            gate.wait();
        }
        return test::makeTestPicture(request.longEdge, request.longEdge * 2 / 3);
    });

    cache.generateLevelNow(folders[0], Resolution::tiny);
    entered.get_future().wait();
    for (int f = 1; f < kFolders; ++f) cache.generateLevelNow(folders[std::size_t(f)], Resolution::tiny);
    std::promise<void> ran;
    platform::DispatchQueue::global(platform::QoS::userInitiated)->async([&] { ran.set_value(); });
    // Unmended, the probe never runs while the develop is held: this bound only ends the test.
    EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    release.set_value();
    MainQueue::drain();
    installDevelopEngine(nullptr);

    // The render that was developing, then only the newest folder's: one develop at a time.
    const std::vector<fs::path>& newest = folders.back();
    ASSERT_EQ(developed.size(), 1 + newest.size());
    EXPECT_EQ(std::count(folders[0].begin(), folders[0].end(), developed[0]), 1) << developed[0];
    std::vector<fs::path> after(developed.begin() + 1, developed.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, newest);
    for (const fs::path& image : newest) EXPECT_TRUE(valid(image, Resolution::tiny)) << image;
}

// A request for a level that the immediate render is producing waits for it and gets its file.
TEST_F(InvalidationTest, RequestJoiningAnImmediateRenderGetsItsResult) {
    const fs::path image = dir / "young.jpg";
    ASSERT_TRUE(platform::ImageDestination::write(test::makeTestPicture(300, 200), image, platform::ImageFormat::jpeg).ok());
    test::setModificationDate(image, clockScope.clock().now() - std::chrono::seconds(1));
    // A young file gets a second look inside the render: hold the render there.
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<int> looks{0};
    cache.secondLookPause = [&](double) {
        if (looks++ == 0) entered.set_value();
        gate.wait();
    };
    cache.generateLevelNow({image}, Resolution::tiny);
    entered.get_future().wait();

    std::optional<LevelResult> joined;
    cache.generateCache(image, Resolution::tiny, 0, Lane::visible, 0, [&](const LevelResult& r) { joined = r; });
    EXPECT_FALSE(joined.has_value());
    release.set_value();
    MainQueue::drain();
    ASSERT_TRUE(joined.has_value());
    ASSERT_TRUE(joined->ok());
    EXPECT_EQ(joined->value(), cache.levelURL(image, Resolution::tiny, XMPTransformState()));
    EXPECT_EQ(looks.load(), 1);
}

// Holds the first render that reaches the filing step until released; later renders pass.
struct FirstFilingHold {
    std::promise<void> reached;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::atomic<int> filings{0};

    std::function<void(const fs::path&)> hook() {
        return [this](const fs::path&) {
            if (filings++ > 0) return;
            reached.set_value();
            gate.wait();
        };
    }
};

// A render that starts after an invalidation reads the new content: the invalidation's
// deletion, which runs later on the processing queue, leaves what that render filed.
TEST_F(InvalidationTest, AnInvalidationDeletesNothingThatALaterRenderFiled) {
    const fs::path other = photo("other.jpg", 300, 200);
    const fs::path image = photo("rescanned.jpg", 300, 200);
    // Holds the processing queue in an answer, so that the deletion waits behind it.
    std::promise<void> answering;
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    cache.generateCache(other, Resolution::tiny, 0, Lane::visible, 0, [&](const LevelResult&) {
        answering.set_value();
        gate.wait();
    });
    answering.get_future().wait();

    cache.invalidateCache(image, false, false);
    const auto rendered = cache.generateLevel(image, Resolution::small, cache.xmpTransform(image));
    ASSERT_TRUE(rendered.ok()) << rendered.error().message;
    release.set_value();
    MainQueue::drain();

    EXPECT_TRUE(valid(image, Resolution::small));
    EXPECT_TRUE(fs::exists(rendered->url));
}

// A render that read the image before an invalidation files nothing: it is made again from
// what the file holds now.
TEST_F(InvalidationTest, ARenderThatReadTheImageBeforeAnInvalidationIsMadeAgain) {
    const fs::path image = dir / "reshot.jpg";
    auto write = [&](std::uint8_t red, std::uint8_t blue, int minutesAgo) {
        ASSERT_TRUE(platform::ImageDestination::write(test::makeSolidPicture(300, 200, red, 40, blue), image,
                                                      platform::ImageFormat::jpeg).ok());
        test::setModificationDate(image, clockScope.clock().now() - std::chrono::minutes(minutesAgo));
    };
    write(220, 20, 120);
    FirstFilingHold hold;
    cache.beforeFiling = hold.hook();
    cache.generateLevelNow({image}, Resolution::small);
    hold.reached.get_future().wait();  // its pixels are read and encoded

    write(20, 220, 60);
    cache.invalidateCache(image, false, false);
    cache.processingQueue->sync([] {});  // the deletion has run
    hold.release.set_value();
    MainQueue::drain();
    cache.beforeFiling = nullptr;

    ASSERT_TRUE(valid(image, Resolution::small));
    auto level = platform::ImageSource::open(cache.levelURL(image, Resolution::small, XMPTransformState()));
    ASSERT_TRUE(level.ok());
    auto pixels = level->decode(false);
    ASSERT_TRUE(pixels.ok());
    EXPECT_LT(test::sampleAt(*pixels, 10, 10, 0), 0.3);  // the new, blue content
    EXPECT_GT(test::sampleAt(*pixels, 10, 10, 2), 0.6);
}

// The first screen's immediate render and the scheduler's batch of the same level make it
// once, whichever starts first; both are answered with the one file.
TEST_F(InvalidationTest, TheFirstScreenRenderAndABackgroundBatchMakeALevelOnce) {
    for (const bool immediateFirst : {true, false}) {
        SCOPED_TRACE(immediateFirst ? "immediate render first" : "batch first");
        const fs::path image = dir / (immediateFirst ? "first.jpg" : "second.jpg");
        ASSERT_TRUE(platform::ImageDestination::write(test::makeTestPicture(300, 200), image, platform::ImageFormat::jpeg).ok());
        test::setModificationDate(image, clockScope.clock().now() - std::chrono::hours(1));
        FirstFilingHold hold;
        cache.beforeFiling = hold.hook();
        std::optional<LevelURLMap> batchAnswer;
        auto batch = [&] {
            cache.generateCaches(image, {Resolution::small}, Lane::prefetch, 0,
                                 [&](const LevelURLMap& levels) { batchAnswer = levels; });
        };
        if (immediateFirst) {
            cache.generateLevelNow({image}, Resolution::small);
            hold.reached.get_future().wait();
            batch();
            // The batch reaches the level before the immediate render files it (no clock: the
            // wait ends when the batch has joined, or, unmended, when it has made its own).
            const std::string key = MultiResolutionCache::levelKey(image, Resolution::small, {});
            for (long spins = 0; spins < 50'000'000 && hold.filings.load() < 2 &&
                                 MultiResolutionCacheTestAccess::waiterCount(cache, key) == 0;
                 ++spins)
                std::this_thread::yield();
        } else {
            batch();
            hold.reached.get_future().wait();
            cache.generateLevelNow({image}, Resolution::small);
        }
        hold.release.set_value();
        MainQueue::drain();

        EXPECT_EQ(hold.filings.load(), 1);
        ASSERT_TRUE(batchAnswer.has_value());
        EXPECT_EQ(*batchAnswer, (LevelURLMap{{Resolution::small, cache.levelURL(image, Resolution::small, {})}}));
        EXPECT_TRUE(valid(image, Resolution::small));
        cache.beforeFiling = nullptr;
    }
}

}  // namespace
}  // namespace vt
