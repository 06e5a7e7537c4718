// SPDX-License-Identifier: GPL-3.0-or-later
// The background fill of a folder against the real work queue, with renders the test holds.
#include "Cache/MultiResolutionCache.h"
#include "Cache/Scheduler/ThumbnailScheduler.h"
#include "CacheTestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vt {
namespace {

namespace fs = std::filesystem;

// A folder of `count` photos, old enough to be rendered at once.
std::vector<fs::path> writePhotos(const fs::path& folder, int count) {
    std::vector<fs::path> photos;
    for (int i = 1; i <= count; ++i) {
        photos.push_back(folder / ("IMG_" + std::to_string(i) + ".jpg"));
        test::writeFile(photos.back(), "image bytes " + std::to_string(i));
        test::setModificationDate(photos.back(), test::referenceDate(7e8));
    }
    return photos;
}

// A scheduler on a cool machine on mains power, filling from `cache`; `onLog` sees its lines.
std::shared_ptr<ThumbnailScheduler> schedulerFor(MultiResolutionCache& cache,
                                                 std::function<void(const std::string&)> onLog) {
    auto scheduler = std::make_shared<ThumbnailScheduler>();
    scheduler->thermalState = [] { return platform::ThermalState::nominal; };
    scheduler->isLowPowerModeEnabled = [] { return false; };
    scheduler->log = std::move(onLog);
    scheduler->cache = ThumbnailScheduler::CacheAccess::of([&]() -> MultiResolutionCache& { return cache; });
    return scheduler;
}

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

    auto scheduler = schedulerFor(cache, [&](const std::string& line) {
        if (line.find("prefetch done") == std::string::npos) return;
        std::lock_guard guard(lock);
        folderDone = true;
        changed.notify_all();
    });

    const fs::path folder = dir / "Shoot";
    const std::vector<fs::path> photos = writePhotos(folder, 20);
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

// With the program's own widths, the open folder's photos are rendered on every processor at
// once: a narrower fill leaves processors idle on a quiet machine and gets a smaller share of
// a busy one.
TEST(BackgroundFillPace, TheFolderIsRenderedOnEveryProcessor) {
    const std::size_t processors = std::max(2u, std::thread::hardware_concurrency());
    test::TempDir dir;
    MultiResolutionCache cache(dir / "Caches");

    std::mutex lock;
    std::condition_variable changed;
    std::size_t rendering = 0, rendered = 0;
    bool release = false;
    cache.batchGenerator = [&](const fs::path&, const std::vector<Resolution>&, const XMPTransformState&)
        -> Result<MultiResolutionCache::GeneratedLevels, GenerationError> {
        std::unique_lock guard(lock);
        ++rendering;
        changed.notify_all();
        changed.wait(guard, [&] { return release; });
        --rendering;
        ++rendered;
        changed.notify_all();
        return MultiResolutionCache::GeneratedLevels{};
    };
    auto scheduler = schedulerFor(cache, [](const std::string&) {});

    const fs::path folder = dir / "Shoot";
    const std::vector<fs::path> photos = writePhotos(folder, int(processors) + 4);
    cache.setPriorityDirectory(folder);
    scheduler->queue->async([&] { scheduler->enqueueFolder(folder, photos, Resolution::small); });

    {
        std::unique_lock guard(lock);
        // Bounded: a fill that never reaches the width fails instead of hanging the suite.
        changed.wait_until(guard, std::chrono::steady_clock::now() + std::chrono::seconds(5),
                           [&] { return rendering >= processors; });
        EXPECT_EQ(rendering, processors);
        release = true;
        changed.notify_all();
        changed.wait_until(guard, std::chrono::steady_clock::now() + std::chrono::seconds(20),
                           [&] { return rendered == photos.size(); });
    }
    scheduler->queue->sync([] {});
}

}  // namespace
}  // namespace vt
