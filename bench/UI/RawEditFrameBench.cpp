// SPDX-License-Identifier: GPL-3.0-or-later
// Frames of the RAW edit view while a slider moves, on the largest real camera file of the
// fixtures (a 12 MP Nikon DNG, decoded once at full size through the RAW decode bridge) in
// a 1400 × 900 view at scale 1, in a process with the program's allocator and time-slice
// settings. Timed per frame: one slider step and a whole frame (the preview developed on the
// CPU kernel over its visible 1075 × 715 pixels, plus the panel) while the open folder's
// thumbnails are made at full pace beside it (support/OpenFolderFill.h, a cold folder of 10,000 JPEGs), quiet and
// beside 8 busy processes (support/BusyMachine.h). Counters: frame_ms_p95 and frame_ms_max
// (of the frames of a repetition), frames_per_s, thumbnails (photos the fill made meanwhile)
// and load1 (the load average at the end). Then the same frame when only the panel changed
// (the develop is reused). Next, the
// preview develop alone, without Qt. The last two time the film-engine look:
// a frame that draws the baked 1600 px image instead of developing, and one whole bake
// (reduction from the cache, develop, conversions; the plug-in itself is a no-op here). VANTREL_FIXTURES points at the
// fixtures (default: ../shared/fixtures beside the checkout).
#include "Develop/Export/OFXRenderHook.h"
#include "Platform/Dispatch/MainQueue.h"
#include "SkiaRaw/Film/OFXBake.h"
#include "SkiaRaw/Film/OFXScaledSourceCache.h"
#include "SkiaRaw/Render/PreviewGeometry.h"
#include "SkiaRaw/Render/RawPreviewDeveloper.h"
#include "SkiaRaw/UI/PBSkiaRawEditView.h"

#include "Platform/System/AllocatorRetention.h"
#include "Platform/System/ThreadClass.h"

#include "support/BenchApplication.h"
#include "support/BusyMachine.h"
#include "support/OpenFolderFill.h"
#include "support/TenThousandPhotos.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace vt;

// First, as the program's main does: its allocator settings, before the threads that run work
// allocate, and the window thread's short time slices.
[[maybe_unused]] const bool programSettings =
    (platform::limitAllocatorRetention(), platform::takeShortTimeSlices(), true);

std::filesystem::path fixtureDNG() {
    const char* dir = std::getenv("VANTREL_FIXTURES");
    const std::filesystem::path root = dir ? dir : std::filesystem::path(VT_SOURCE_DIR) / "../shared/fixtures";
    return root / "hdrmerge-0.5+git20200117/sample1.dng";
}

// One view with the DNG fully decoded, shared by the benchmarks.
PBSkiaRawEditView* openedView() {
    static PBSkiaRawEditView* view = [] {
        vt::bench::application();
        platform::MainQueue::adoptCurrentThreadAsMain();
        auto* v = new PBSkiaRawEditView(fixtureDNG());
        v->resize(1400, 900);
        v->show();
        platform::MainQueue::drain();
        return v;
    }();
    return view;
}

// The shared view once its DNG is decoded; nothing, with the benchmark skipped, otherwise.
PBSkiaRawEditView* decodedView(benchmark::State& state) {
    PBSkiaRawEditView* view = openedView();
    if (view->workingImages().haveFullRes) return view;
    state.SkipWithError("the fixture DNG did not decode");
    return nullptr;
}

// Whole frames in which only the panel changes: a button pressed and released in turn.
void renderPanelFrames(benchmark::State& state, PBSkiaRawEditView* view) {
    int step = 0;
    for (auto _ : state) {
        view->setPressedButton(step++ % 2 ? 3 : 0);
        view->renderNow();
    }
}

// Frames while the exposure slider moves and the open folder's thumbnails are made, quiet or
// beside 8 busy processes.
void framesWhileExposureMoves(benchmark::State& state, bool busy) {
    PBSkiaRawEditView* view = decodedView(state);
    if (!view) return;
    const std::filesystem::path& folder = vt::bench::tenThousandPhotoFolder();
    std::optional<vt::bench::BusyMachine> load;
    if (busy) load.emplace();
    const vt::bench::OpenFolderFill fill(folder);
    using Clock = std::chrono::steady_clock;
    std::vector<double> frames;
    int step = 0;
    const auto started = Clock::now();
    for (auto _ : state) {
        const auto begin = Clock::now();
        view->setSliderValue(0, -1.0f + 0.01f * static_cast<float>(step++ % 200));
        view->renderNow();
        frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    std::sort(frames.begin(), frames.end());
    state.counters["frame_ms_p95"] = frames[std::min(frames.size() - 1, frames.size() * 95 / 100)];
    state.counters["frame_ms_max"] = frames.back();
    state.counters["frames_per_s"] = static_cast<double>(frames.size()) / seconds;
    state.counters["thumbnails"] = fill.photosMade();
    state.counters["develops"] = static_cast<double>(view->previewDevelopCount());
    state.counters["load1"] = vt::bench::loadAverage();
}

void BM_FrameWhileExposureMoves_quiet(benchmark::State& state) { framesWhileExposureMoves(state, false); }
void BM_FrameWhileExposureMoves_busy8(benchmark::State& state) { framesWhileExposureMoves(state, true); }
BENCHMARK(BM_FrameWhileExposureMoves_quiet)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FrameWhileExposureMoves_busy8)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PanelOnlyFrame(benchmark::State& state) {
    PBSkiaRawEditView* view = decodedView(state);
    if (!view) return;
    renderPanelFrames(state, view);
}
BENCHMARK(BM_PanelOnlyFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PreviewDevelopOnly(benchmark::State& state) {
    PBSkiaRawEditView* view = decodedView(state);
    if (!view) return;
    const RawWorkingImages& images = view->workingImages();
    RawPreviewDeveloper developer;
    PreviewDevelopRequest request;
    request.image = images.displayMips;
    request.clip = {0, 0, 1120, 900};
    request.dst = pbImageRectInPreview(request.clip, images.displayImage->width(), images.displayImage->height(), 1, 0, 0);
    request.highlightMask = view->highlightMask();
    int step = 0;
    for (auto _ : state) {
        request.values.values[3] = static_cast<float>(step++ % 100);
        benchmark::DoNotOptimize(developer.develop(request));
    }
}
BENCHMARK(BM_PreviewDevelopOnly)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The view above with a film-engine plug-in whose render leaves the frame as it is.
PBSkiaRawEditView* viewWithFilmLook() {
    static PBSkiaRawEditView* view = [] {
        PBSkiaRawEditView* v = openedView();
        pbSetOFXRenderFunction([](const std::string&, float*, int, int, const ValueMap&) { return std::nullopt; });
        v->setOFXPluginIdentifier(std::string("bench.identity"), std::string("Identity"));
        platform::MainQueue::drain();
        return v;
    }();
    return view;
}

void BM_FilmLookFrame(benchmark::State& state) {
    PBSkiaRawEditView* view = viewWithFilmLook();
    if (!view->showsBakedFilmLook()) {
        state.SkipWithError("no baked film look");
        return;
    }
    renderPanelFrames(state, view);
}
BENCHMARK(BM_FilmLookFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_FilmBake(benchmark::State& state) {
    PBSkiaRawEditView* view = openedView();
    if (!view->workingImages().fullRaster) {
        state.SkipWithError("the fixture DNG did not decode");
        return;
    }
    OFXBakeJob job;
    job.identifier = "bench.identity";
    job.render = [](const std::string&, float*, int, int, const ValueMap&) { return std::nullopt; };
    job.source = view->workingImages().fullRaster;
    job.edge = static_cast<float>(state.range(0));
    OFXScaledSourceCache cache;
    std::atomic<std::uint32_t> counter{0};
    for (auto _ : state) benchmark::DoNotOptimize(pbRunOFXBake(job, cache, counter, {}));
}
BENCHMARK(BM_FilmBake)->Arg(480)->Arg(1600)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

}  // namespace
