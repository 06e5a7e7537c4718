// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Generation/AssetRenderResultBox.h"
#include "Cache/Scheduler/ThumbnailScheduler.h"
#include "Utils/FileMonitor/FileMonitor.h"
#include "WorkQueueTestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace vt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Checks what callers of the cache's render batches get back: asset renders fill a result box,
// scheduler batches leave a dispatch group, and level requests keep a folder watched until they
// are answered. Where the state during a render matters, a gate is installed before the request,
// the test waits for a render to arrive, looks at the state, then opens the gate and settles. The
// sidecar test needs no gate and reads the log instead.
class ServiceBatches : public test::WorkQueueTest {};

TEST_F(ServiceBatches, AssetRenderBoxIsFilledAtOnceWhenNothingIsRendered) {
    const std::vector<Resolution> all(allResolutions.begin(), allResolutions.end());
    const fs::path ready = image("ready.jpg");
    makeValid(ready, all);
    auto box = std::make_shared<AssetRenderResultBox>();
    // No levels are named here, and the box receives all four valid ones. There is no settle
    // before the checks, so the answer must be in the box when the call returns.
    cache->generateCachesForAssetRender(ready, {}, Lane::prefetch, 0, box);
    EXPECT_TRUE(box->hasAnswer());
    EXPECT_EQ(box->wait(0s).size(), 4u);

    // Refused images: only what was valid, possibly nothing.
    const fs::path refused = image("old.x3f");
    makeValid(refused, {Resolution::small});
    auto partial = std::make_shared<AssetRenderResultBox>();
    cache->generateCachesForAssetRender(refused, {}, Lane::prefetch, 0, partial);
    EXPECT_EQ(partial->levels(), (LevelURLMap{{Resolution::small, cache->levelURL(refused, Resolution::small, {})}}));
    auto none = std::make_shared<AssetRenderResultBox>();
    cache->generateCachesForAssetRender(image("other.X3F"), {}, Lane::prefetch, 0, none);
    // An empty answer is still an answer: hasAnswer separates "nothing available" from "not
    // finished yet", which the empty map alone can't do.
    EXPECT_TRUE(none->hasAnswer());
    EXPECT_TRUE(none->levels().empty());
    // Covers all three calls above: neither the complete photo nor the refused ones started a
    // render.
    EXPECT_EQ(renderCount(), 0u);
}

TEST_F(ServiceBatches, AssetRendersShareOneBatchAndLateAnswersAreKeptSafely) {
    // Installed before the requests, so the first batch is still held when the second request for
    // the same levels arrives and can join it.
    gate = std::make_unique<test::RenderGate>();
    const fs::path photo = image("p.jpg");
    auto first = std::make_shared<AssetRenderResultBox>();
    auto second = std::make_shared<AssetRenderResultBox>();
    cache->generateCachesForAssetRender(photo, {Resolution::tiny, Resolution::large}, Lane::prefetch, 0, first);
    cache->generateCachesForAssetRender(photo, {Resolution::tiny, Resolution::large}, Lane::prefetch, 0, second);
    gate->waitForArrivals(1);

    // The sync engine gave up waiting: it reads what the box has, nothing yet.
    EXPECT_TRUE(first->wait(0s).empty());
    EXPECT_FALSE(first->hasAnswer());

    gate->openForGood();
    settle();
    // A single entry with both sizes shows that the two requests shared one render; separate
    // batches would have added a second entry.
    EXPECT_EQ(renders(), std::vector<std::string>{"p.jpg@256,2048"});
    // The late answer landed in the box under its lock; both boxes got the same map.
    ASSERT_TRUE(first->hasAnswer());
    EXPECT_EQ(first->levels().size(), 2u);
    // The 180 seconds are an upper limit. After settle the answer should be there already, so the
    // wait isn't expected to last.
    EXPECT_EQ(second->wait(180s), first->levels());
}

TEST_F(ServiceBatches, SchedulerBatchesLeaveTheGroupEvenWithoutTheScheduler) {
    auto scheduler = std::make_shared<ThumbnailScheduler>();
    platform::DispatchGroup group;
    // One enter for each of the two batches below. Each batch has to leave once, otherwise the
    // group never empties.
    group.enter();
    group.enter();
    gate = std::make_unique<test::RenderGate>();
    cache->generateCachesForScheduler(image("a.jpg"), {Resolution::tiny}, Lane::prefetch, 0, scheduler, "a", group);
    cache->generateCachesForScheduler(image("b.jpg"), {Resolution::tiny}, Lane::prefetch, 0, scheduler, "b", group);
    gate->waitForArrivals(1);
    // Gives up the test's reference while the renders are held, so the batches finish after the
    // scheduler's owner has let go of it.
    scheduler.reset();
    // A wait of zero only asks for the current state: false as long as a batch hasn't left.
    EXPECT_FALSE(group.wait(0s));
    gate->openForGood();
    settle();
    EXPECT_TRUE(group.wait(0s));
}

TEST_F(ServiceBatches, SidecarMonitoringLogsEachSidecarOnce) {
    const fs::path bare = image("bare.jpg");
    // This photo has no sidecar, so the log must not contain a monitoring line for it.
    cache->startSidecarMonitoring(bare, FileMonitor::Holder::other);
    const fs::path photo = image("IMG_1.CR2");
    test::writeFile(dir / "Shoot" / "IMG_1.xmp", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");
    cache->startSidecarMonitoring(photo, FileMonitor::Holder::other);
    cache->startSidecarMonitoring(photo, FileMonitor::Holder::other);
    const std::string log = newLog();
    const std::string line = "📋 Starting XMP sidecar monitoring: IMG_1.xmp";
    const auto first = log.find(line);
    ASSERT_NE(first, std::string::npos);
    // Searches from just behind the start of the first hit, so a second line from the repeated
    // call would be found.
    EXPECT_EQ(log.find(line, first + 1), std::string::npos);
    EXPECT_EQ(log.find("Starting XMP sidecar monitoring: bare"), std::string::npos);
    // The monitor is shared by the whole process, and watches left here would carry over into
    // other tests.
    FileMonitor::shared().stopAll();
}

// The sync waits for a level of a photo it uploads, whatever folder the browser shows: the
// photo and its sidecar stay watched while a request for it waits, also when the browser
// leaves the folder, and the folder's watch goes once the last request is answered.
TEST_F(ServiceBatches, APhotoTheSyncWaitsForIsWatchedUntilItsLastLevelIsAnswered) {
    const fs::path photo = image("syncing.jpg");
    test::writeFile(dir / "Shoot" / "syncing.xmp", "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>");
    FileMonitor& monitor = FileMonitor::shared();
    // Starts from zero watches, because the checks below compare exact folder counts.
    monitor.stopAll();
    gate = std::make_unique<test::RenderGate>();
    std::mutex lock;
    std::condition_variable answered;
    int answers = 0;
    // Captures the test's locals by reference, so every request must be answered before the test
    // ends; the waits below see to that. The count changes under the lock, so a waiting thread
    // can't miss the notification.
    const auto answer = [&](const LevelResult&) {
        std::lock_guard guard(lock);
        ++answers;
        answered.notify_all();
    };
    const auto waitForAnswers = [&](int count) {
        std::unique_lock guard(lock);
        answered.wait(guard, [&] { return answers >= count; });
    };
    cache->requestLevelFile(photo, Resolution::small, Lane::prefetch, answer);
    cache->requestLevelFile(photo, Resolution::tiny, Lane::prefetch, answer);
    gate->waitForArrivals(1);
    // Watches are counted by folder: two requests for one photo, together with its sidecar, make
    // one.
    ASSERT_EQ(monitor.directoryMonitorCountForTesting(), 1u);
    // Stands for the browser leaving the folder. The watch has to survive it, because the waiting
    // requests hold it as well.
    monitor.releaseFolders(photo.parent_path(), fs::path());
    EXPECT_EQ(monitor.directoryMonitorCountForTesting(), 1u);

    // Lets one render through and keeps the gate closed for the next, so exactly one request is
    // still open at the following check.
    gate->pass();
    waitForAnswers(1);
    EXPECT_EQ(monitor.directoryMonitorCountForTesting(), 1u);  // the other request still waits
    gate->openForGood();
    waitForAnswers(2);
    // Settles before counting, so the check doesn't run while work that follows the last answer is
    // still under way.
    settle();
    EXPECT_EQ(monitor.directoryMonitorCountForTesting(), 0u);

    // A photo the browser shows keeps the browser's watch.
    cache->startSidecarMonitoring(photo, FileMonitor::Holder::browser);
    cache->requestLevelFile(photo, Resolution::medium, Lane::prefetch, answer);
    waitForAnswers(3);
    // The answered request gives up only its own hold, so the browser's watch remains and the
    // count stays at 1 instead of falling to 0 as before.
    EXPECT_EQ(monitor.directoryMonitorCountForTesting(), 1u);
    monitor.stopAll();
}

}  // namespace
}  // namespace vt
