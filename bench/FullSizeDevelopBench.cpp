// SPDX-License-Identifier: GPL-3.0-or-later
// The real 12 MP camera DNG of the fixtures (lossless JPEG) developed at full size with a
// few sliders, preserve highlights and a tone curve, then written as a JPEG (alone, and per
// photo in an export of four), beside
// `darktable-cli` (Debian darktable) making a JPEG of the same file in the same run; and the
// same file's 256 px cached level. Each develop runs in a forked child so that its wall
// time, CPU time and peak memory are counted the way the peer's are.
#include "Cache/Generation/DevelopedRender.h"
#include "Cache/MultiResolutionCache.h"
#include "Develop/Export/RawDevelopRenderer.h"
#include "Platform/Image/ImageDestination.h"

#include "support/PeerTool.h"

#include "support/BenchFiles.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;

fs::path realDng() {
    if (const char* env = std::getenv("VANTREL_FIXTURES")) {
        return fs::path(env) / "hdrmerge-0.5+git20200117/sample1.dng";
    }
    return fs::path(VT_SOURCE_DIR) / "../shared/fixtures/hdrmerge-0.5+git20200117/sample1.dng";
}

// Runs `work` in a child process and reports what it cost, like a peer tool's run.
vt::bench::PeerRun runForked(const std::function<bool()>& work) {
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid < 0) return {};
    if (pid == 0) ::_exit(work() ? 0 : 1);
    return vt::bench::PeerTool::waitFor(pid, start);
}

void report(benchmark::State& state, const vt::bench::PeerRun& run) {
    state.SetIterationTime(run.wallSeconds);
    state.counters["cpu_s"] = run.cpuSeconds;
    state.counters["peak_MiB"] = double(run.peakRSSKiB) / 1024.0;
    state.counters["cores"] = run.wallSeconds > 0 ? run.cpuSeconds / run.wallSeconds : 0;
}

// One full-size develop of the DNG with a few sliders, preserve highlights and a tone
// curve, written as a JPEG.
bool developToJPEG(const fs::path& input, const fs::path& output) {
    vt::PBDevelopedThumbnailRequest request;
    request.url = input;
    request.adjustments = {0.4f, 10.0f, -5.0f, 20.0f, -15.0f, 10.0f, 0, 0, 0, 0, 0, 0};
    request.preserveHighlights = true;
    request.toneCurve = {0.0f, 0.02f, 0.25f, 0.2f, 0.75f, 0.8f, 1.0f, 1.0f};
    request.longEdge = 1 << 20;  // never below the file's own size
    const vt::platform::Picture picture = vt::PBRawDevelopRenderer::newDevelopedThumbnail(request);
    if (picture.isNull()) return false;
    return bool(vt::platform::ImageDestination::write(picture, output, vt::platform::ImageFormat::jpeg));
}

// `photos` develops in one fresh process, as an export of that many photos runs in the
// app; the time is per photo.
void developInOneProcess(benchmark::State& state, int photos) {
    const fs::path input = realDng();
    if (!fs::exists(input)) {
        state.SkipWithError("sample1.dng missing");
        return;
    }
    const fs::path output = vt::bench::scratchDir() / "ours.jpg";
    const auto work = [&] {
        for (int i = 0; i < photos; ++i) {
            if (!developToJPEG(input, output)) return false;
        }
        return true;
    };
    for (auto _ : state) {
        vt::bench::PeerRun run = runForked(work);
        if (!run.succeeded()) {
            state.SkipWithError("develop failed");
            return;
        }
        run.wallSeconds /= photos;
        run.cpuSeconds /= photos;
        report(state, run);
    }
}

void BM_Sample1FullSizeDevelopToJPEG(benchmark::State& state) { developInOneProcess(state, 1); }

// An export of four photos: from the second on, the develop's big buffers are the pages the
// previous one freed.
void BM_Sample1FullSizeDevelopFourInARow(benchmark::State& state) { developInOneProcess(state, 4); }

void BM_DarktableCliSample1ToJPEG(benchmark::State& state) {
    const fs::path input = realDng();
    if (!vt::bench::PeerTool({"darktable-cli", "--version"}).discardOutput().discardErrors().run().succeeded()) {
        state.SkipWithError("darktable-cli is not installed (darktable)");
        return;
    }
    const fs::path output = vt::bench::scratchDir() / "darktable.jpg";
    const fs::path config = vt::bench::scratchDir() / "darktable-config";
    const vt::bench::PeerTool darktable({"darktable-cli", input.string(), output.string(), "--core", "--configdir",
                                         config.string(), "--library", ":memory:"});
    for (auto _ : state) {
        std::error_code ignored;
        fs::remove(output, ignored);
        vt::bench::PeerTool quiet = darktable;
        const vt::bench::PeerRun run = quiet.discardOutput().discardErrors().run();
        if (!run.succeeded()) {
            state.SkipWithError("darktable-cli failed");
            return;
        }
        report(state, run);
    }
}

// The app's engine for the cache, for a photo without edits: the same renderer.
std::optional<vt::platform::Picture> developForCache(const vt::DevelopEngineRequest& request) {
    vt::PBDevelopedThumbnailRequest r;
    r.url = request.url;
    r.adjustments = {request.adjustments.begin(), request.adjustments.end()};
    r.preserveHighlights = request.preserveHighlights;
    if (request.toneCurve) r.toneCurve = *request.toneCurve;
    r.orientation = request.orientation;
    r.longEdge = request.longEdge;
    vt::platform::Picture picture = vt::PBRawDevelopRenderer::newDevelopedThumbnail(r);
    if (picture.isNull()) return std::nullopt;
    return picture;
}

// The first small level of a RAW through the develop engine, as the app makes it, in
// process (CPU time counts every thread).
void BM_Sample1TinyLevel(benchmark::State& state) {
    vt::installDevelopEngine(developForCache);
    const fs::path input = realDng();
    const fs::path copy = vt::bench::scratchDir() / "sample1.dng";
    if (!fs::exists(input)) {
        state.SkipWithError("sample1.dng missing");
        return;
    }
    if (!fs::exists(copy)) {
        fs::copy_file(input, copy);
        fs::last_write_time(copy, fs::last_write_time(copy) - std::chrono::hours(1));
    }
    vt::MultiResolutionCache cache(vt::bench::scratchDir() / "Caches");
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ignored;
        fs::remove_all(cache.imageFolder(copy), ignored);
        state.ResumeTiming();
        auto generated = cache.generateMissingLevels(copy, {vt::Resolution::tiny}, vt::XMPTransformState());
        if (!generated || generated->size() != 1) state.SkipWithError("generation failed");
    }
}

}  // namespace

BENCHMARK(BM_Sample1FullSizeDevelopToJPEG)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Sample1FullSizeDevelopFourInARow)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_DarktableCliSample1ToJPEG)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_Sample1TinyLevel)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
