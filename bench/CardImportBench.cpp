// SPDX-License-Identifier: GPL-3.0-or-later
// A memory card of 100 photos of 24 MP opened cold: the time until every photo has its
// 512 px level, made the way the program makes it (the first screen rendered at once, the
// background scheduler feeding the cache's prefetch lane), beside `vipsthumbnail -s 512`
// (libvips-tools) making the same 100 thumbnails on 8 processes in the same run.
#include "Cache/MultiResolutionCache.h"
#include "Cache/Scheduler/ThumbnailScheduler.h"

#include "support/BenchFiles.h"
#include "support/PeerTool.h"
#include "support/SyntheticPhoto.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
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

void BM_Card100x24MP_512Levels(benchmark::State& state) {
    Card& c = card();
    std::int64_t renders = 0;
    for (auto _ : state) {
        state.PauseTiming();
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
        scheduler->cache.isUndecodable = [&](const fs::path& image) { return cache.isUndecodable(image); };
        scheduler->cache.isLevelValid = [&](const fs::path& image, Resolution level) {
            return cache.isCacheValid(image, level, cache.xmpTransform(image));
        };
        scheduler->cache.isWorkQueueIdle = [&] { return cache.isWorkQueueIdle(); };
        scheduler->cache.generateCaches = [&](const fs::path& image, const std::vector<Resolution>& levels, Lane lane,
                                              std::int64_t boost, std::weak_ptr<ThumbnailScheduler> owner,
                                              std::string key, platform::DispatchGroup group) {
            cache.generateCachesForScheduler(image, levels, lane, boost, std::move(owner), std::move(key),
                                             std::move(group));
        };
        state.ResumeTiming();

        // What the browser does after scanning a folder.
        cache.generateLevelNow(c.photos, Resolution::small);
        scheduler->queue->async([&] { scheduler->enqueueFolder(c.folder, c.photos, Resolution::small); });
        {
            std::unique_lock lock(mutex);
            finished.wait(lock, [&] { return done; });
        }

        state.PauseTiming();
        for (const fs::path& photo : c.photos) {
            if (!cache.isCacheValid(photo, Resolution::small, XMPTransformState())) {
                state.SkipWithError("a photo has no valid 512 px level");
                break;
            }
        }
        renders = batchRenders;
        state.ResumeTiming();
    }
    state.counters["batch_renders"] = double(renders);
}

void BM_Vipsthumbnail512Card8Processes(benchmark::State& state) {
    if (!vt::bench::PeerTool({"vipsthumbnail", "--version"}).discardOutput().run().succeeded()) {
        state.SkipWithError("vipsthumbnail is not installed (libvips-tools)");
        return;
    }
    Card& c = card();
    const fs::path out = c.root / "vips";
    fs::create_directories(out);
    const std::string format = (out / "%s.jpg").string();
    for (auto _ : state) {
        std::atomic<int> next{0};
        std::atomic<bool> failed{false};
        std::atomic<double> cpu{0};
        std::vector<std::thread> processes;
        for (int p = 0; p < kPeerProcesses; ++p) {
            processes.emplace_back([&] {
                for (int i = next++; i < kPhotos; i = next++) {
                    const auto run =
                        vt::bench::PeerTool({"vipsthumbnail", c.photos[i].string(), "-s", "512", "-o", format}).run();
                    if (!run.succeeded()) failed = true;
                    double seen = cpu.load();
                    while (!cpu.compare_exchange_weak(seen, seen + run.cpuSeconds)) {
                    }
                }
            });
        }
        for (auto& process : processes) process.join();
        if (failed) state.SkipWithError("vipsthumbnail failed");
        state.counters["peer_cpu_s"] = cpu.load();
    }
}

}  // namespace

// Each run is one cold card; the median of the repetitions is the figure.
BENCHMARK(BM_Card100x24MP_512Levels)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Vipsthumbnail512Card8Processes)
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
