// SPDX-License-Identifier: GPL-3.0-or-later
// The background fill of a folder against the real work queue, with renders the test holds.
#include "Cache/MultiResolutionCache.h"
#include "Cache/Scheduler/ThumbnailScheduler.h"
#include "CacheTestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vt {
namespace {

namespace fs = std::filesystem;

// One slow photo holds back no other: while its render is held, the scheduler keeps handing
// photos to the cache and the cache keeps rendering them, each answered as it is done.
TEST(BackgroundFillPace, PhotosKeepComingWhileOneIsHeld) {
    test::TempDir dir;
    MultiResolutionCache cache(dir / "Caches");
    cache.maxItemsInFlight = 4;

    std::mutex lock;
    std::condition_variable changed;
    bool releaseHeld = false;
    bool folderDone = false;
    std::set<std::string> rendered;
    cache.batchGenerator = [&](const fs::path& image, const std::vector<Resolution>&, const XMPTransformState&)
        -> Result<MultiResolutionCache::GeneratedLevels, GenerationError> {
        const std::string name = image.filename().string();
        std::unique_lock guard(lock);
        if (name == "IMG_1.jpg") changed.wait(guard, [&] { return releaseHeld; });
        rendered.insert(name);
        changed.notify_all();
        return MultiResolutionCache::GeneratedLevels{};
    };

    auto scheduler = std::make_shared<ThumbnailScheduler>();
    scheduler->thermalState = [] { return platform::ThermalState::nominal; };
    scheduler->isLowPowerModeEnabled = [] { return false; };
    scheduler->log = [&](const std::string& line) {
        if (line.find("prefetch done") == std::string::npos) return;
        std::lock_guard guard(lock);
        folderDone = true;
        changed.notify_all();
    };
    scheduler->cache = ThumbnailScheduler::CacheAccess::of([&]() -> MultiResolutionCache& { return cache; });

    const fs::path folder = dir / "Shoot";
    std::vector<fs::path> photos;
    for (int i = 1; i <= 20; ++i) {
        photos.push_back(folder / ("IMG_" + std::to_string(i) + ".jpg"));
        test::writeFile(photos.back(), "image bytes " + std::to_string(i));
        test::setModificationDate(photos.back(), test::referenceDate(7e8));
    }
    cache.setPriorityDirectory(folder);
    scheduler->queue->async([&] { scheduler->enqueueFolder(folder, photos, Resolution::small); });

    // Bounded so that a fill that stalls fails here instead of hanging the suite.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    {
        std::unique_lock guard(lock);
        changed.wait_until(guard, deadline, [&] { return rendered.size() == photos.size() - 1; });
        EXPECT_EQ(rendered.size(), photos.size() - 1);
        EXPECT_EQ(rendered.count("IMG_1.jpg"), 0u);
        releaseHeld = true;
        changed.notify_all();
        changed.wait_until(guard, deadline, [&] { return folderDone; });
        EXPECT_TRUE(folderDone);
    }
    scheduler->queue->sync([] {});
}

}  // namespace
}  // namespace vt
