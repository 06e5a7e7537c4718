// SPDX-License-Identifier: GPL-3.0-or-later
// The four thumbnail levels of a 24 MP JPEG from one decode: the plain pipeline, the same
// with the quick develop approximation, and, for scale, `vipsthumbnail` (libvips-tools)
// on the same file in the same run, when it is installed.
// BM_FourLevels24MPBesidePeer_quiet and _busy8 (beside 8 busy processes, support/BusyMachine.h)
// make the four levels, then have the peer write the same four sizes as JPEG
// (`vipsthumbnail -s <edge> -o %s.jpg[Q=85]`, four runs one after the other) beside the same
// load. BM_LevelBesidePeer_quiet/<edge> and _busy8/<edge> do the same for one level at a
// time (a decode and that level, against one peer run), to show which level costs what.
// Counters: ours_s and peer_s (wall), ours_cpu_s and peer_cpu_s, ratio (ours_s over
// peer_s), cpu_ratio, and load1, the load average at the end of the run; read the medians.
// The process runs with the program's allocator settings, as the program's levels are made.
#include "Cache/MultiResolutionCache.h"
#include "Cache/Generation/QuickDevelop.h"
#include "Platform/System/AllocatorRetention.h"

#include "support/BenchFiles.h"
#include "support/BusyMachine.h"
#include "support/HeicPeer.h"
#include "support/PeerTool.h"
#include "support/SyntheticPhoto.h"
#include "support/TenThousandPhotos.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <cstdlib>
#include <filesystem>

namespace {

using namespace vt;
namespace fs = std::filesystem;

// First, as the program's main does, before any thread allocates.
[[maybe_unused]] const bool programAllocator = (platform::limitAllocatorRetention(), true);

struct Workspace {
    fs::path root;
    fs::path photo;
    fs::path smallPhoto;  // as in the folder of ProgramAtTenThousandBench

    Workspace() {
        root = vt::bench::freshFolder("level");
        photo = root / "photo24mp.jpg";
        smallPhoto = root / "photo640.jpg";
        if (!vt::bench::writeSynthetic24MPJPEG(photo) ||
            !vt::bench::writeSyntheticJPEG(smallPhoto, vt::bench::kTenThousandPhotoWidth, vt::bench::kTenThousandPhotoHeight))
            std::abort();
    }
};

Workspace& workspace() {
    static Workspace w;
    return w;
}

void generateFourLevels(benchmark::State& state, const XMPTransformState& develop) {
    Workspace& w = workspace();
    MultiResolutionCache cache(w.root / "Caches");
    const std::vector<Resolution> levels(allResolutions.begin(), allResolutions.end());
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(cache.imageFolder(w.photo), ec);
        state.ResumeTiming();
        auto generated = cache.generateMissingLevels(w.photo, levels, develop);
        if (!generated || generated->size() != 4) state.SkipWithError("generation failed");
    }
}

// The grid level the program makes for each photo of a folder of small photos: its cost in
// process CPU time is what bounds the folder's thumbnail rate.
void BM_GridLevelOf640pxJPEG(benchmark::State& state) {
    Workspace& w = workspace();
    MultiResolutionCache cache(w.root / "Caches");
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(cache.imageFolder(w.smallPhoto), ec);
        state.ResumeTiming();
        auto generated = cache.generateMissingLevels(w.smallPhoto, {Resolution::small}, XMPTransformState());
        if (!generated || generated->size() != 1) state.SkipWithError("generation failed");
    }
}

void BM_FourLevels24MPJPEG(benchmark::State& state) { generateFourLevels(state, XMPTransformState()); }

void BM_FourLevels24MPJPEGQuickDevelop(benchmark::State& state) {
    XMPTransformState develop;
    develop.hasCrop = true;
    develop.cropLeft = 0.05;
    develop.cropTop = 0.05;
    develop.cropRight = 0.95;
    develop.cropBottom = 0.95;
    develop.exposure = 0.3f;
    develop.shadows = 20.0;
    develop.contrast = 10.0;
    develop.vibrance = 15.0;
    generateFourLevels(state, develop);
}

void BM_Vipsthumbnail2048(benchmark::State& state) {
    if (!vt::bench::PeerTool({"vipsthumbnail", "--version"}).discardOutput().run().succeeded()) {
        state.SkipWithError("vipsthumbnail is not installed (libvips-tools)");
        return;
    }
    Workspace& w = workspace();
    const vt::bench::PeerTool vipsthumbnail({"vipsthumbnail", w.photo.string(), "-s", "2048", "-o", (w.root / "vips-2048.jpg").string()});
    for (auto _ : state) {
        if (!vipsthumbnail.run().succeeded()) state.SkipWithError("vipsthumbnail failed");
    }
}

// The same four sizes as the levels, one `vipsthumbnail` run each, as JPEG.
void BM_Vipsthumbnail4Sizes(benchmark::State& state) {
    if (!vt::bench::PeerTool({"vipsthumbnail", "--version"}).discardOutput().run().succeeded()) {
        state.SkipWithError("vipsthumbnail is not installed (libvips-tools)");
        return;
    }
    Workspace& w = workspace();
    std::vector<vt::bench::PeerTool> runs;
    for (Resolution r : allResolutions) {
        const std::string size = std::to_string(pixelSize(r));
        runs.emplace_back(std::vector<std::string>{"vipsthumbnail", w.photo.string(), "-s", size, "-o",
                                                   (w.root / ("vips-" + size + ".jpg")).string()});
    }
    for (auto _ : state) {
        double wall = 0, cpu = 0;
        long peak = 0;
        for (const auto& tool : runs) {
            const vt::bench::PeerRun run = tool.run();
            if (!run.succeeded()) state.SkipWithError("vipsthumbnail failed");
            wall += run.wallSeconds;
            cpu += run.cpuSeconds;
            peak = std::max(peak, run.peakRSSKiB);
        }
        state.SetIterationTime(wall);
        state.counters["cpu_s"] = cpu;
        state.counters["peak_MiB"] = double(peak) / 1024.0;
    }
}


// `levels` of the photo, ours then the peer's as JPEG at the same sizes, quiet or beside 8
// busy processes.
void levelsBesidePeer(benchmark::State& state, bool busy, const std::vector<Resolution>& levels) {
    if (!vt::bench::vipsthumbnailInstalled()) {
        state.SkipWithError("vipsthumbnail is not installed (scripts/install-deps --bench)");
        return;
    }
    Workspace& w = workspace();
    MultiResolutionCache cache(w.root / "Caches");
    const fs::path out = w.root / "vips-jpeg";
    fs::create_directories(out);
    std::vector<int> edges;
    for (Resolution level : levels) edges.push_back(pixelSize(level));
    const auto peerRuns = vt::bench::levelRuns({w.photo}, edges, 1, out, vt::bench::PeerFormat::jpeg);
    std::optional<vt::bench::BusyMachine> load;
    if (busy) load.emplace();
    for (auto _ : state) {
        std::error_code ec;
        fs::remove_all(cache.imageFolder(w.photo), ec);
        const double cpuBefore = vt::bench::processCpuSeconds();
        const auto begin = std::chrono::steady_clock::now();
        auto generated = cache.generateMissingLevels(w.photo, levels, XMPTransformState());
        const double ours = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        const double oursCpu = vt::bench::processCpuSeconds() - cpuBefore;
        if (!generated || generated->size() != levels.size()) {
            state.SkipWithError("generation failed");
            return;
        }
        const vt::bench::PoolRun peer = vt::bench::runOnProcesses(peerRuns, 1);
        if (!peer.succeeded) {
            state.SkipWithError("vipsthumbnail failed");
            return;
        }
        state.SetIterationTime(ours);
        state.counters["ours_s"] = ours;
        state.counters["ours_cpu_s"] = oursCpu;
        state.counters["peer_s"] = peer.wallSeconds;
        state.counters["peer_cpu_s"] = peer.cpuSeconds;
        state.counters["ratio"] = ours / peer.wallSeconds;
        state.counters["cpu_ratio"] = oursCpu / peer.cpuSeconds;
        state.counters["load1"] = vt::bench::loadAverage();
    }
}

const std::vector<Resolution>& fourLevels() {
    static const std::vector<Resolution> levels(allResolutions.begin(), allResolutions.end());
    return levels;
}

// The level whose long edge is the benchmark's argument.
std::vector<Resolution> levelOf(const benchmark::State& state) {
    for (Resolution level : allResolutions)
        if (pixelSize(level) == state.range(0)) return {level};
    return {};
}

void BM_FourLevels24MPBesidePeer_quiet(benchmark::State& state) { levelsBesidePeer(state, false, fourLevels()); }
void BM_FourLevels24MPBesidePeer_busy8(benchmark::State& state) { levelsBesidePeer(state, true, fourLevels()); }
void BM_LevelBesidePeer_quiet(benchmark::State& state) { levelsBesidePeer(state, false, levelOf(state)); }
void BM_LevelBesidePeer_busy8(benchmark::State& state) { levelsBesidePeer(state, true, levelOf(state)); }

}  // namespace

// Steady state: the median of five runs is the figure.
BENCHMARK(BM_GridLevelOf640pxJPEG)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()
    ->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FourLevels24MPJPEG)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()
    ->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FourLevels24MPJPEGQuickDevelop)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()
    ->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Vipsthumbnail4Sizes)->Unit(benchmark::kMillisecond)->UseManualTime()
    ->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Vipsthumbnail2048)->Unit(benchmark::kMillisecond)->UseRealTime()
    ->Repetitions(5)->ReportAggregatesOnly(true);
// Ours and the peer's in each run; the median of five runs is the figure.
BENCHMARK(BM_FourLevels24MPBesidePeer_quiet)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)
    ->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FourLevels24MPBesidePeer_busy8)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)
    ->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LevelBesidePeer_quiet)->Arg(256)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)
    ->UseManualTime()->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LevelBesidePeer_busy8)->Arg(256)->Arg(512)->Arg(1024)->Arg(2048)->Unit(benchmark::kMillisecond)
    ->UseManualTime()->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
