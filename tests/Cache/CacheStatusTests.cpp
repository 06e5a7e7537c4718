// SPDX-License-Identifier: GPL-3.0-or-later
#include "WorkQueueTestSupport.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

namespace fs = std::filesystem;

// Checks what the cache reports about itself: its log, the status line, the entries of one image,
// the work queue, and the totals on disk. Log entries, whether appended by a test or by real jobs,
// are gathered and published in windows of 0.3 s, and the status is derived along with them. The
// fixture counts the log publications and records each published status, so the tests can check
// what subscribers saw as well as the final state. Time moves through advance, and settle comes
// first where real jobs must finish before the window is flushed.
class CacheStatusLog : public test::WorkQueueTest {
protected:
    CacheStatusLog() {
        logSubscription = cache->cacheLog.subscribe([this](const auto&) { ++logPublications; });
        statusSubscription = cache->status.subscribe([this](const CacheStatus& s) { statuses.push_back(s); });
    }
    int logPublications = 0;
    std::vector<CacheStatus> statuses;
    // The subscriptions are declared after the counter and the list their callbacks write to, so
    // they are destroyed before them.
    platform::Subscription logSubscription;
    platform::Subscription statusSubscription;
};

TEST_F(CacheStatusLog, EntriesArePublishedTogetherAtMostEveryThreeTenthsOfASecond) {
    for (int i = 0; i < 100; ++i) {
        cache->appendLog(CacheLogEntry::info(std::to_string(i)));
        // Runs for i = 0, 10 and so on to 90, so the loop takes 0.1 s in all. The 0.19 s that
        // follows ends just short of the window at 0.29 s, and the last 0.01 s completes it.
        if (i % 10 == 0) advance(0.01);
    }
    advance(0.19);
    EXPECT_EQ(logPublications, 0);
    advance(0.01);
    EXPECT_EQ(logPublications, 1);
    ASSERT_EQ(cache->cacheLog->size(), 100u);
    EXPECT_EQ(cache->cacheLog->front().text, "0");
    // Idle and unchanged: the status is not published, and flushing stops.
    EXPECT_TRUE(statuses.empty());
    // Ten windows' worth of time with nothing new must not publish the log again.
    advance(3);
    EXPECT_EQ(logPublications, 1);

    // The log keeps the newest 1000 entries.
    for (int i = 100; i < 1001; ++i) cache->appendLog(CacheLogEntry::info(std::to_string(i)));
    advance(0.3);
    ASSERT_EQ(cache->cacheLog->size(), 1000u);
    // Entries 0 to 1000 make 1001, one over the limit, so only the oldest, "0", is dropped.
    EXPECT_EQ(cache->cacheLog->front().text, "1");
    EXPECT_EQ(cache->cacheLog->back().text, "1000");
}

TEST_F(CacheStatusLog, StatusFollowsTheCurrentJobAndCountsEachRunFromZero) {
    // A level that starts and ends within one window: its "current" text is never seen.
    const fs::path photo = image("a.jpg");
    cache->generateCache(photo, Resolution::tiny, 0, Lane::visible, 0);
    settle();
    advance(0.3);
    // After the current text come the completed and the failed counts. Exactly one status was
    // published, which shows that the running state within the window was skipped.
    EXPECT_EQ(statuses, (std::vector<CacheStatus>{{0, std::nullopt, 1, 0}}));
    const auto log = cache->cacheLog.get();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], CacheLogEntry::generating("a.jpg", Resolution::tiny));
    EXPECT_EQ(log[1].kind, CacheLogEntry::Kind::completed);

    // A job in progress is shown and refreshed while it lasts; a final failure counts.
    cache->appendLog(CacheLogEntry::generating("b.jpg", Resolution::medium));
    advance(0.3);
    // The completed count is back at 0 although the previous job had left 1: this entry begins a
    // new run.
    EXPECT_EQ(cache->status.get(), (CacheStatus{0, "b.jpg → 1024px", 0, 0}));
    cache->appendLog(CacheLogEntry::failed("b.jpg", Resolution::medium, "broken"));
    cache->appendLog(CacheLogEntry::generating("c.jpg", Resolution::tiny));
    advance(0.3);
    // The failure of b.jpg and the start of c.jpg fall into one window, so the run carries on and
    // keeps its failure.
    EXPECT_EQ(cache->status.get(), (CacheStatus{0, "c.jpg → 256px", 0, 1}));
    cache->appendLog(CacheLogEntry::completed("c.jpg", Resolution::tiny, 0.2, false));
    advance(0.3);
    // The run's totals stay visible after it ends.
    EXPECT_EQ(cache->status.get(), (CacheStatus{0, std::nullopt, 1, 1}));
    advance(1);
    EXPECT_EQ(cache->status.get(), (CacheStatus{0, std::nullopt, 1, 1}));

    // The next run counts again from zero.
    cache->generateCaches(image("d.jpg"), {Resolution::tiny, Resolution::small}, Lane::visible, 0);
    settle();
    advance(0.3);
    // Counted per level, not per image: one photo with two levels gives 2, and the earlier failure
    // is gone.
    EXPECT_EQ(cache->status.get(), (CacheStatus{0, std::nullopt, 2, 0}));
}

TEST_F(CacheStatusLog, CacheEntriesReportValidityAndTheFileOnDisk) {
    const fs::path photo = image("e.jpg");
    for (const CacheEntryInfo& entry : cache->cacheEntries(photo)) {
        EXPECT_FALSE(entry.exists);
        EXPECT_EQ(entry.bytes, 0);
        EXPECT_FALSE(entry.modified);
    }
    makeValid(photo, {Resolution::small});
    // A level file with no metadata for it (written for other settings, or half cleared).
    test::writeFile(cache->levelURL(photo, Resolution::large, {}), "123456789");
    // There is one entry per level, from the smallest up. For the large level, exists is false
    // because no metadata vouches for the file, while bytes and modified still describe the 9
    // bytes found on disk.
    const auto entries = cache->cacheEntries(photo);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].resolution, Resolution::tiny);
    EXPECT_EQ(entries[1].resolution, Resolution::small);
    EXPECT_TRUE(entries[1].exists);
    EXPECT_EQ(entries[1].bytes, 4);
    EXPECT_TRUE(entries[1].modified);
    EXPECT_EQ(entries[3].resolution, Resolution::large);
    EXPECT_FALSE(entries[3].exists);
    EXPECT_EQ(entries[3].bytes, 9);
    EXPECT_TRUE(entries[3].modified);
}

TEST_F(CacheStatusLog, QueueInspectionListsBatchesFirst) {
    EXPECT_EQ(cache->debugCounts().currentPath, std::nullopt);
    // Set before the first job is queued, so that its render is held and the queue behind it stays
    // still while it is inspected.
    gate = std::make_unique<test::RenderGate>();
    const fs::path running = image("running.jpg");
    cache->generateCache(running, Resolution::tiny, 0, Lane::visible, 0);
    // Waits until the first job is really rendering; otherwise it might still be counted among the
    // queued ones.
    gate->waitForArrivals(1);
    const fs::path single = image("single.jpg");
    const fs::path batch = image("batch.jpg");
    cache->generateCache(single, Resolution::tiny, 0, Lane::visible, 0);
    cache->generateCache(single, Resolution::small, 0, Lane::visible, 0);
    cache->generateCaches(batch, {}, Lane::visible, 0);

    const auto snapshot = cache->debugQueueSnapshot();
    EXPECT_EQ(snapshot.currentPath, running.string());
    // The batch was added last but is listed first, and single.jpg appears once for each of its
    // two levels.
    EXPECT_EQ(snapshot.queuedPaths, (std::vector<std::string>{batch.string(), single.string(), single.string()}));
    const auto counts = cache->debugCounts();
    EXPECT_EQ(counts.queued, 3);
    // The batch was given an empty list of levels, so it counts as queued but adds no key.
    EXPECT_EQ(counts.generatingKeys, 3);  // the running level and the two queued ones
    EXPECT_EQ(counts.currentPath, running.string());
    EXPECT_FALSE(cache->isWorkQueueIdle());

    // The held render has to be released before settling, since the queue cannot become idle while
    // it waits.
    gate->openForGood();
    settle();
    EXPECT_TRUE(cache->isWorkQueueIdle());
    EXPECT_EQ(cache->debugQueueSnapshot().currentPath, std::nullopt);
}

TEST_F(CacheStatusLog, CachedImageCountAndSize) {
    EXPECT_EQ(cache->cachedImageCount(), 0);
    EXPECT_EQ(cache->totalCacheSize(), 0);
    const fs::path one = image("1.jpg");
    makeValid(one, {Resolution::tiny, Resolution::small});
    const std::int64_t sizeOfOne = cache->totalCacheSize();
    // Two level files of 4 bytes make 8, so a larger total shows that other files of the entry are
    // counted as well.
    EXPECT_GT(sizeOfOne, 8);
    makeValid(image("2.jpg"), {Resolution::tiny});
    test::writeFile(cache->imageFolder(one) / "extra", "0123456789");
    // Images are counted, not levels: the first has two levels and the second has one. The extra
    // file adds to the size but not to this count.
    EXPECT_EQ(cache->cachedImageCount(), 2);
    EXPECT_GT(cache->totalCacheSize(), sizeOfOne + 10);

    MultiResolutionCache missing(dir / "nowhere" / "Caches");
    // Removed after the cache is constructed, so that the queries meet a missing folder whether or
    // not the constructor made it.
    fs::remove_all(dir / "nowhere");
    EXPECT_EQ(missing.cachedImageCount(), 0);
    EXPECT_EQ(missing.totalCacheSize(), 0);
}

}  // namespace
}  // namespace vt
