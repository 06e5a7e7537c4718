// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/CacheStateSnapshot.h"
#include "Panels/CacheStatusPillText.h"
#include "Panels/CacheSummary.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

TEST(CacheSummaryTests, CountThenFileSizeThenNoLimit) {
    EXPECT_EQ(cacheSummaryText(0, 0), "0 images · Zero KB · no limit");
    EXPECT_EQ(cacheSummaryText(1, 1'500'000), "1 images · 1.5 MB · no limit");
    EXPECT_EQ(cacheSummaryText(12345, 2'345'678'901), "12345 images · 2.35 GB · no limit");
}

TEST(CacheStatusPillTextTests, BusyAndIdleTextsAndTooltips) {
    const auto idle = CacheStatusPillText::of({});
    EXPECT_FALSE(idle.busy);
    EXPECT_EQ(idle.tooltip, "Thumbnail generation status (details in Show Log)");

    // Queued before any job started: busy, with the ellipsis for the job.
    const auto waiting = CacheStatusPillText::of({3, std::nullopt, 0, 0});
    EXPECT_TRUE(waiting.busy);
    EXPECT_EQ(waiting.job, "…");
    EXPECT_EQ(waiting.counts, "3 queued · 0 done");
    EXPECT_EQ(waiting.tooltip, "Thumbnail generation: … — 3 queued · 0 done (details in Show Log)");

    const auto oneFailure = CacheStatusPillText::of({1, std::string("a.jpg → 256px"), 1, 1});
    EXPECT_EQ(oneFailure.counts, "1 queued · 1 done · 1 failed");
    EXPECT_EQ(oneFailure.tooltip,
              "Thumbnail generation: a.jpg → 256px — 1 queued · 1 done · 1 failed (details in Show Log)");

    // A job running with nothing queued is still busy.
    EXPECT_TRUE(CacheStatusPillText::of({0, std::string("b.nef → 2048px"), 7, 0}).busy);

    // The backlog that the progress line counts (scheduler included) decides: an idle cache
    // status with 996 photos waiting at the scheduler is not "Cache OK".
    const auto backlog = CacheStatusPillText::of({}, 996);
    EXPECT_TRUE(backlog.busy);
    EXPECT_EQ(backlog.counts, "996 queued · 0 done");
    EXPECT_FALSE(CacheStatusPillText::of({2, std::nullopt, 5, 0}, 0).busy);
}

CacheStateReads fakeReads(MultiResolutionCache::QueueCounts counts, std::int64_t pending,
                          MultiResolutionCache::QueueSnapshot queue, std::vector<std::string> schedulerPaths) {
    CacheStateReads reads;
    reads.cacheEntries = [](const std::filesystem::path&) {
        return std::vector<CacheEntryInfo>{{Resolution::tiny, true, 1200, std::nullopt},
                                           {Resolution::small, false, 0, std::nullopt}};
    };
    reads.debugCounts = [counts] { return counts; };
    reads.pendingCount = [pending] { return pending; };
    reads.debugQueueSnapshot = [queue] { return queue; };
    reads.pendingPaths = [schedulerPaths] { return schedulerPaths; };
    return reads;
}

TEST(CacheStateSnapshotTests, QueueLineCountsBothQueuesAndShowsWhileAnImageIsProcessed) {
    // Idle everywhere: no queue line and no paths.
    auto idle = readCacheState(fakeReads({}, 0, {}, {}), "/p/a.jpg");
    EXPECT_EQ(idle.entries.size(), 2u);
    EXPECT_EQ(idle.queueLine, "");
    EXPECT_TRUE(idle.currentPath.empty());
    EXPECT_TRUE(idle.queuedPaths.empty());

    // One image being processed, nothing queued: "queue 0" and only the current path.
    auto running = readCacheState(fakeReads({0, 1, std::string("/p/b.jpg")}, 0, {std::string("/p/b.jpg"), {}}, {}),
                                  "/p/a.jpg");
    EXPECT_EQ(running.queueLine, "queue 0");
    EXPECT_EQ(running.currentPath, "/p/b.jpg");
    EXPECT_TRUE(running.queuedPaths.empty());

    // The cache's paths come before the scheduler's.
    auto busy = readCacheState(fakeReads({2, 0, std::nullopt}, 3, {std::nullopt, {"/c1", "/c2"}}, {"/s1"}), "/p/a.jpg");
    EXPECT_EQ(busy.queueLine, "queue 5");
    EXPECT_EQ(busy.queuedPaths, (std::vector<std::string>{"/c1", "/c2", "/s1"}));
}

TEST(CacheStateSnapshotTests, LevelSizes) {
    EXPECT_EQ(levelPixelSizeText(Resolution::tiny), "256 px");
    EXPECT_EQ(levelPixelSizeText(Resolution::large), "2048 px");
}

}  // namespace
}  // namespace vt
