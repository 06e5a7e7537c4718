// SPDX-License-Identifier: GPL-3.0-or-later
// A memory card of 100 photos of 24 MP opened cold, as the program opens it: the card marked
// as the open folder the way the browser marks it, the first photos' grid level rendered at
// once, the first screen's cells asked for on the visible lane, every level of the selected
// first photo and its neighbour, the scheduler feeding the cache the grid level of every photo,
// under the program's own allocator settings. Each run writes the 100 photos (all different:
// soft colour waves of their own under sensor noise) to fresh files, so no level and no
// decoder state of a run is there for the next; the time runs until every one of those levels
// is made. Then its peer in the same run: `vipsthumbnail` (libvips-tools) writing the same
// levels of the same 100 photos as JPEG (`-o %s.jpg[Q=85]`) on 8 processes. _quiet alone,
// _busy8 both beside 8 busy processes (support/BusyMachine.h). Counters: ours_s and peer_s
// (wall), ours_cpu_s and peer_cpu_s, ratio (ours_s over peer_s), levels (made by ours, and
// written by the peer too) and load1, the load average at the end of the run.
#include "Browser/Model/FolderManager.h"
#include "Browser/Neighbours/NeighbourPrefetch.h"
#include "Cache/MultiResolutionCache.h"
#include "Cache/Scheduler/ThumbnailScheduler.h"
#include "Platform/System/AllocatorRetention.h"

#include "support/BenchFiles.h"
#include "support/BusyMachine.h"
#include "support/HeicPeer.h"
#include "support/PeerTool.h"
#include "support/SyntheticPhoto.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace vt;
namespace fs = std::filesystem;

constexpr int kPhotos = 100;
constexpr int kPeerProcesses = 8;
// Cells of the first screen of a grid at the default thumbnail size, which the grid asks for
// on the visible lane.
constexpr std::size_t kFirstScreenCells = 16;

// The card's 100 photos, written once and kept between runs in the temporary folder; each run
// copies them to fresh files.
const fs::path& cardPhotos() {
    static const fs::path folder = [] {
        const fs::path dir = fs::temp_directory_path() / ("vt-card-bench-" + std::to_string(kPhotos) + "x24MP");
        vt::bench::fillKeptFolder(
            dir, kPhotos, 4,
            [](int i) {
                char name[32];
                std::snprintf(name, sizeof name, "IMG_%04d.JPG", i + 1);
                return std::string(name);
            },
            [](const fs::path& partial, int i) {
                // Each photo its own waves, as each frame of a shoot shows something else.
                const unsigned seed = unsigned(i) + 1;
                const vt::bench::PhotoWaves waves{.strength = 60 + int(seed * 37 % 60),
                                                  .across = 10.0 + double(seed * 13 % 50),
                                                  .down = 7.0 + double(seed * 29 % 40),
                                                  .noise = 6 + int(seed % 9)};
                const auto picture = vt::bench::syntheticPhoto(6000, 4000, waves, seed);
                return platform::ImageDestination::write(picture, partial, platform::ImageFormat::jpeg).ok();
            });
        return dir;
    }();
    return folder;
}

// The card as one run finds it: fresh copies of the photos, dated as the camera dated them
// (an hour back), in a folder of the run's own.
struct Card {
    fs::path root;
    fs::path folder;
    std::vector<fs::path> photos;

    Card() {
        root = vt::bench::freshFolder("card");
        folder = root / "DCIM";
        fs::create_directories(folder);
        std::vector<fs::path> sources;
        for (const auto& entry : fs::directory_iterator(cardPhotos()))
            if (entry.path().extension() == ".JPG") sources.push_back(entry.path());
        std::sort(sources.begin(), sources.end());
        for (const fs::path& source : sources) {
            photos.push_back(folder / source.filename());
            fs::copy_file(source, photos.back());
            fs::last_write_time(photos.back(), fs::file_time_type::clock::now() - std::chrono::hours(1));
        }
        if (photos.size() != std::size_t(kPhotos)) std::abort();
    }
    ~Card() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

struct CardRun {
    std::string error;
    double seconds = 0, cpuSeconds = 0;
    // Each photo's levels as the peer is to write them.
    std::vector<std::pair<fs::path, std::vector<int>>> levels;
    std::size_t levelCount = 0;
};

// The card opened cold, as the browser opens a folder, until every level asked for is made.
CardRun openCard(const Card& c) {
    CardRun run;
    MultiResolutionCache cache(c.root / "Caches");
    auto scheduler = std::make_shared<ThumbnailScheduler>();
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    scheduler->log = [&](const std::string& line) {
        if (line.find("prefetch done") == std::string::npos) return;
        std::lock_guard lock(mutex);
        done = true;
        finished.notify_all();
    };
    scheduler->cache = ThumbnailScheduler::CacheAccess::of([&]() -> MultiResolutionCache& { return cache; });
    // The program sets the backing scale from its screen's; an X screen has 1.
    ThumbnailScheduler::setBackingScale(1.0);
    const Resolution grid = ThumbnailScheduler::gridResolution();
    std::vector<ImageFile> images;
    for (const fs::path& photo : c.photos) images.emplace_back(photo, Date{});

    const double cpuBefore = vt::bench::processCpuSeconds();
    const auto begin = std::chrono::steady_clock::now();
    // What the browser does when it opens a folder and has its listing.
    cache.setPriorityDirectory(c.folder);
    cache.cancelQueuedPrefetch();
    cache.generateLevelNow(std::vector<fs::path>(c.photos.begin(), c.photos.begin() + FolderManager::immediateThumbnailCount), grid);
    scheduler->queue->async([&] { scheduler->enqueueFolder(c.folder, c.photos, grid); });
    // The first screen's cells, and the first photo selected.
    std::atomic<std::size_t> cellsLeft{kFirstScreenCells};
    for (std::size_t i = 0; i < kFirstScreenCells; ++i) {
        cache.markVisible(c.photos[i]);
        cache.generateCache(c.photos[i], Resolution::tiny, 0, Lane::visible, 0, [&](const LevelResult&) {
            if (--cellsLeft == 0) {
                std::lock_guard lock(mutex);
                finished.notify_all();
            }
        });
    }
    requestNeighbourPrefetch(cache, images, images.front());
    {
        std::unique_lock lock(mutex);
        finished.wait(lock, [&] { return done && cellsLeft == 0; });
    }
    // The selected photo's levels are not waited for by anyone: the run ends once the cache
    // has nothing left to do.
    while (!cache.isWorkQueueIdle()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    run.cpuSeconds = vt::bench::processCpuSeconds() - cpuBefore;

    for (const fs::path& photo : c.photos) {
        std::vector<int> edges;
        for (Resolution level : allResolutions)
            if (cache.isCacheValid(photo, level, XMPTransformState())) edges.push_back(pixelSize(level));
        run.levelCount += edges.size();
        if (std::find(edges.begin(), edges.end(), pixelSize(grid)) == edges.end())
            run.error = "a photo has no valid grid level";
        run.levels.emplace_back(photo, std::move(edges));
    }
    return run;
}

// The card opened cold, then the peer writing the same levels of the same 100 photos as JPEG
// on 8 processes (one photo and one level a run), beside the same load.
void cardBesidePeer(benchmark::State& state, bool busy) {
    if (!vt::bench::vipsthumbnailInstalled()) {
        state.SkipWithError("vipsthumbnail is not installed (scripts/install-deps --bench)");
        return;
    }
    platform::limitAllocatorRetention();
    cardPhotos();
    std::optional<vt::bench::BusyMachine> load;
    if (busy) load.emplace();
    for (auto _ : state) {
        const Card card;
        const CardRun ours = openCard(card);
        if (!ours.error.empty()) {
            state.SkipWithError(ours.error.c_str());
            return;
        }
        const fs::path out = card.root / "vips";
        fs::create_directories(out);
        std::vector<std::vector<std::string>> peerRuns;
        for (const auto& [photo, edges] : ours.levels) {
            const auto runs = vt::bench::levelRuns({photo}, edges, 1, out, vt::bench::PeerFormat::jpeg);
            peerRuns.insert(peerRuns.end(), runs.begin(), runs.end());
        }
        const vt::bench::PoolRun peer = vt::bench::runOnProcesses(peerRuns, kPeerProcesses);
        if (!peer.succeeded) {
            state.SkipWithError("vipsthumbnail failed");
            return;
        }
        state.SetIterationTime(ours.seconds);
        state.counters["ours_s"] = ours.seconds;
        state.counters["ours_cpu_s"] = ours.cpuSeconds;
        state.counters["levels"] = double(ours.levelCount);
        state.counters["peer_s"] = peer.wallSeconds;
        state.counters["peer_cpu_s"] = peer.cpuSeconds;
        state.counters["ratio"] = ours.seconds / peer.wallSeconds;
        state.counters["load1"] = vt::bench::loadAverage();
    }
}

void BM_Card100x24MP_quiet(benchmark::State& state) { cardBesidePeer(state, false); }
void BM_Card100x24MP_busy8(benchmark::State& state) { cardBesidePeer(state, true); }

}  // namespace

// Each run is one cold card and its peer; the median of the repetitions is the figure.
BENCHMARK(BM_Card100x24MP_quiet)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1)->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Card100x24MP_busy8)->Unit(benchmark::kSecond)->UseManualTime()->Iterations(1)->Repetitions(3)
    ->ReportAggregatesOnly(true);
