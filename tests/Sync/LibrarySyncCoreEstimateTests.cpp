// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibrarySyncCoreFixture.h"

#include "Platform/Dispatch/MainQueue.h"

#include <condition_variable>

namespace vt::test {
namespace {

namespace fs = std::filesystem;

// Checks the storage estimate that the core works out on its work queue and delivers on the main
// queue. The estimate() helper drives both halves in turn: it drains the core's queues, checks
// that no answer has come yet, then runs the main queue and returns what arrived. The tests
// compare the figures for an empty store and for one photo with different uploaded and cached
// levels. The last test calls the core directly, because it drops the core while the request is
// still waiting.
class LibrarySyncEstimateTest : public LibrarySyncCoreTest {
protected:
    // Asks the core and runs the main queue, where the answer arrives.
    std::optional<StorageEstimate> estimate() {
        // The callback writes to these locals by reference, so the answer has to arrive before the
        // helper returns.
        std::optional<StorageEstimate> answer;
        bool onMainThread = false;
        core->computeStorageEstimate([&](const StorageEstimate& e) {
            answer = e;
            onMainThread = platform::MainQueue::isMainThread();
        });
        drainCore();
        EXPECT_FALSE(answer);  // not before the main queue runs
        platform::MainQueue::drain();
        EXPECT_TRUE(onMainThread);
        return answer;
    }
    std::int64_t databaseBytes() { return static_cast<std::int64_t>(fs::file_size(dir / "sync" / "library.sqlite")); }
};

TEST_F(LibrarySyncEstimateTest, AnEmptyStoreGivesZerosAndTheDatabaseSize) {
    const auto e = estimate();
    ASSERT_TRUE(e);
    StorageEstimate expected;
    expected.localStoreBytes = databaseBytes();
    // Rules out that the comparison below succeeds with a size of 0 on both sides.
    EXPECT_GT(expected.localStoreBytes, 0);
    EXPECT_EQ(*e, expected);
}

TEST_F(LibrarySyncEstimateTest, TiersCountWithTheirCachedSizeElseATypicalOne) {
    const auto folder = addFolder(base / "Trip");
    const fs::path image = jpeg(base / "Trip", "IMG.jpg");
    // The same moment that addRow gives fileModifiedAt, so the row says that the current version
    // of the file was uploaded.
    const Date sent(std::chrono::seconds(1700000000));
    struct Case {
        std::string name;
        std::int64_t tiers;
        bool proxy;
        bool cached2048;
        std::int64_t uploadedTiers, estimated, predicted;
    };
    // One typical size for each of the four levels, 2015000 bytes together.
    const std::int64_t typical = 25000 + 140000 + 450000 + 1400000;
    // With a tier mask of 0, a sent thumbnail counts as one tier of 140000 bytes. The mask 2 | 8
    // counts two: 140000 typical plus the 1000000 bytes really cached, so 1140000. The prediction
    // swaps the same level: 2015000 - 1400000 + 1000000 = 1615000.
    const std::vector<Case> cases{
        {"tiers not tracked, nothing cached", 0, false, false, 1, 140000, typical},
        {"with its proxy", 0, true, false, 1, 140000 + 2200000, typical + 2200000},
        {"a cached 2048 level", 2 | 8, false, true, 2, 140000 + 1000000, typical - 1400000 + 1000000},
    };
    for (const Case& c : cases) {
        AssetRow r = addRow(folder, "IMG.jpg", 0, c.tiers);
        r.byteSize = 123456;
        r.thumbUploadedForMtime = sent;
        if (c.proxy) r.proxyUploadedForMtime = sent;
        ASSERT_TRUE(store->upsertAsset(r));
        if (c.cached2048) {
            // The stamp is taken from the source before the level is written and goes into the
            // metadata that makes the level valid.
            const auto stamp = cache->stampSource(image);
            fs::create_directories(cache->imageFolder(image));
            writeFile(cache->levelURL(image, Resolution::large, {}), std::string(1000000, 'h'));
            ASSERT_TRUE(cache->writeVariantMetadata(image, {}, {Resolution::large}, stamp));
        }
        const auto e = estimate();
        ASSERT_TRUE(e) << c.name;
        EXPECT_EQ(e->folders, 1) << c.name;
        EXPECT_EQ(e->assets, 1) << c.name;
        EXPECT_EQ(e->uploadedThumbs, 1) << c.name;
        EXPECT_EQ(e->uploadedProxies, c.proxy ? 1 : 0) << c.name;
        EXPECT_EQ(e->uploadedTiers, c.uploadedTiers) << c.name;
        EXPECT_EQ(e->originalsBytes, 123456) << c.name;
        EXPECT_EQ(e->estimatedCloudBytes, c.estimated) << c.name;
        EXPECT_EQ(e->predictedCloudBytes, c.predicted) << c.name;
        EXPECT_EQ(e->localStoreBytes, databaseBytes()) << c.name;
        // Keeps the asset count at 1 for the next case. The cached level stays on disk, so the
        // case that writes it has to come last.
        ASSERT_TRUE(store->deleteAsset(r.assetID));
    }
}

TEST_F(LibrarySyncEstimateTest, NoAnswerOnceTheCoreIsGone) {
    // Holds the work queue until the core has been released.
    std::mutex gate;
    std::condition_variable opened;
    bool open = false;
    // Taken out first, because the test needs the queue after the core is gone.
    const auto work = core->work();
    // The estimate is queued behind this task and cannot start before the core is released. The
    // predicate also covers an opening that comes before the wait begins.
    work->async([&] {
        std::unique_lock lock(gate);
        opened.wait(lock, [&] { return open; });
    });
    bool answered = false;
    core->computeStorageEstimate([&](const StorageEstimate&) { answered = true; });
    core.reset();
    {
        std::lock_guard lock(gate);
        open = true;
    }
    opened.notify_all();
    // Waits until the estimate's turn has passed. It also keeps the locals above alive until the
    // blocked task has finished with them.
    work->sync([] {});
    platform::MainQueue::drain();
    EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace vt::test
