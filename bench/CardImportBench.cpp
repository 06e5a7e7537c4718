// SPDX-License-Identifier: GPL-3.0-or-later
// A memory card of 100 photos of 24 MP opened cold: the time until every photo has its
// 512 px level, made the way the program makes it (the first screen rendered at once, the
// background scheduler feeding the cache's prefetch lane), then its peer in the same run:
// `vipsthumbnail` (libvips-tools) writing the same HEIC levels of the same 100 photos
// (`-o %s.heic[Q=85]`) on 8 processes. _quiet alone, _busy8 both beside 8 busy processes
// (support/BusyMachine.h). Counters: ours_s and peer_s (wall), ours_cpu_s and peer_cpu_s,
// ratio (ours_s over peer_s), batch_renders, levels_per_photo (the levels every photo got,
// which the peer writes too) and load1, the load average at the end of the run.
#include "Cache/MultiResolutionCache.h"
#include "Cache/Scheduler/ThumbnailScheduler.h"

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

namespace {

using namespace vt;
namespace fs = std::filesystem;

constexpr int kPhotos = 100;
constexpr int kPeerProcesses = 8;

// One 24 MP JPEG under 100 names (hard links: the cache keys photos by path, and the card
// costs no more disk than one photo).
struct Card {
    fs::path root;
    fs::path folder;
    std::vector<fs::path> photos;

    Card() {
        root = vt::bench::freshFolder("card");
        folder = root / "DCIM";
        fs::create_directories(folder);
        const fs::path first = folder / "IMG_0001.JPG";
        if (!vt::bench::writeSynthetic24MPJPEG(first)) std::abort();
        photos.push_back(first);
        for (int i = 2; i <= kPhotos; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "IMG_%04d.JPG", i);
            photos.push_back(folder / name);
            fs::create_hard_link(first, photos.back());
        }
    }
};

Card& card() {
    static Card c;
    return c;
}

struct CardRun {
    std::string error;
    double seconds = 0, cpuSeconds = 0;
    std::int64_t batchRenders = 0;
    std::vector<int> edges;  // the levels every photo has
};

// The card opened cold, as the browser opens a folder, until every photo has its 512 px level.
CardRun openCard(Card& c) {
    CardRun run;
    std::error_code ec;
    fs::remove_all(c.root / "Caches", ec);
    MultiResolutionCache cache(c.root / "Caches");
    std::atomic<std::int64_t> batchRenders{0};
    cache.batchGenerator = [&](const fs::path& image, const std::vector<Resolution>& levels,
                               const XMPTransformState& develop) {
        ++batchRenders;
        return cache.generateLevels(image, levels, develop);
    };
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

    const double cpuBefore = vt::bench::processCpuSeconds();
    const auto begin = std::chrono::steady_clock::now();
    // What the browser does after scanning a folder.
    cache.generateLevelNow(c.photos, Resolution::small);
    scheduler->queue->async([&] { scheduler->enqueueFolder(c.folder, c.photos, Resolution::small); });
    {
        std::unique_lock lock(mutex);
        finished.wait(lock, [&] { return done; });
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    run.cpuSeconds = vt::bench::processCpuSeconds() - cpuBefore;
    run.batchRenders = batchRenders;

    for (Resolution level : allResolutions) {
        const bool everyPhoto = std::all_of(c.photos.begin(), c.photos.end(), [&](const fs::path& photo) {
            return cache.isCacheValid(photo, level, XMPTransformState());
        });
        if (everyPhoto) run.edges.push_back(pixelSize(level));
    }
    if (std::find(run.edges.begin(), run.edges.end(), pixelSize(Resolution::small)) == run.edges.end())
        run.error = "a photo has no valid 512 px level";
    return run;
}

// The card opened cold, then the peer writing the same HEIC levels of the same 100 photos on
// 8 processes (one photo and one level a run), beside the same load.
void cardBesidePeer(benchmark::State& state, bool busy) {
    if (!vt::bench::vipsthumbnailInstalled()) {
        state.SkipWithError("vipsthumbnail is not installed (scripts/install-deps --bench)");
        return;
    }
    Card& c = card();
    const fs::path out = c.root / "vips";
    std::optional<vt::bench::BusyMachine> load;
    if (busy) load.emplace();
    for (auto _ : state) {
        const CardRun ours = openCard(c);
        if (!ours.error.empty()) {
            state.SkipWithError(ours.error.c_str());
            return;
        }
        std::error_code ec;
        fs::remove_all(out, ec);
        fs::create_directories(out);
        const vt::bench::PoolRun peer =
            vt::bench::runOnProcesses(vt::bench::levelRuns(c.photos, ours.edges, 1, out, vt::bench::PeerFormat::heic), kPeerProcesses);
        if (!peer.succeeded) {
            state.SkipWithError("vipsthumbnail failed");
            return;
        }
        state.SetIterationTime(ours.seconds);
        state.counters["ours_s"] = ours.seconds;
        state.counters["ours_cpu_s"] = ours.cpuSeconds;
        state.counters["batch_renders"] = double(ours.batchRenders);
        state.counters["levels_per_photo"] = double(ours.edges.size());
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
