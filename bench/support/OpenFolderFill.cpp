// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/OpenFolderFill.h"

#include "Cache/MultiResolutionCache.h"
#include "Cache/Scheduler/ThumbnailScheduler.h"
#include "support/BenchFiles.h"
#include "support/CachedLevels.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace vt::bench {

namespace fs = std::filesystem;

namespace {

fs::path cacheHome() { return scratchDir() / "cache-home"; }

// Before main, so that the shared cache, whoever makes it first, is made there and never in
// the real home's cache.
[[maybe_unused]] const bool cacheHomeSet = [] {
    fs::create_directories(cacheHome());
    return ::setenv("XDG_CACHE_HOME", cacheHome().c_str(), 1) == 0;
}();

}  // namespace

OpenFolderFill::OpenFolderFill(const fs::path& folder) : photosBefore_(countCachedLevels(cacheHome()).photos) {
    std::vector<fs::path> photos;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".jpg") photos.push_back(entry.path());
    std::sort(photos.begin(), photos.end());
    // The program sets the backing scale from its screen's; an X screen (and offscreen) has 1.
    ThumbnailScheduler::setBackingScale(1.0);
    // What the browser does when it opens a folder and has its listing.
    MultiResolutionCache& cache = MultiResolutionCache::shared();
    cache.setPriorityDirectory(folder);
    cache.cancelQueuedPrefetch();
    ThumbnailScheduler::shared().scheduleFolder(folder, photos);
    // What follows is timed beside the fill, not before it starts (a folder already made
    // never starts one).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (cache.isWorkQueueIdle() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

OpenFolderFill::~OpenFolderFill() {
    // As when the browser leaves for a folder without photos; on the scheduler's queue at
    // once, so that nothing more is handed out once the cache is idle.
    ThumbnailScheduler& scheduler = ThumbnailScheduler::shared();
    scheduler.queue->sync([&] {
        scheduler.enqueueFolder(scratchDir(), std::vector<fs::path>{}, ThumbnailScheduler::gridResolution());
    });
    MultiResolutionCache& cache = MultiResolutionCache::shared();
    cache.cancelQueuedPrefetch();
    cache.setPriorityDirectory(std::nullopt);
    while (!cache.isWorkQueueIdle()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

int OpenFolderFill::photosMade() const { return countCachedLevels(cacheHome()).photos - photosBefore_; }

}  // namespace vt::bench
