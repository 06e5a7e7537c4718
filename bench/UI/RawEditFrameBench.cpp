// SPDX-License-Identifier: GPL-3.0-or-later
// Frames of the RAW edit view while a slider moves, on the largest real camera file of the
// fixtures (a 12 MP Nikon DNG, decoded once at full size through the RAW decode bridge) in
// a 1400 × 900 view at scale 1. Timed per frame: one slider step and a whole frame (the
// preview developed on the CPU kernel over its visible 1075 × 715 pixels, plus the panel),
// then the same frame when only the panel changed (the develop is reused). The third
// benchmark is the preview develop alone, without Qt. VANTREL_FIXTURES points at the
// fixtures (default: ../shared/fixtures beside the checkout).
#include "Platform/Dispatch/MainQueue.h"
#include "SkiaRaw/Render/PreviewGeometry.h"
#include "SkiaRaw/Render/RawPreviewDeveloper.h"
#include "SkiaRaw/UI/PBSkiaRawEditView.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

using namespace vt;

QApplication& application() {
    static int argc = 1;
    static char name[] = "bench_raw_edit_frame";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Never destroyed: the benchmark library may run exit handlers after Qt's globals go.
    static auto* app = new QApplication(argc, argv);
    return *app;
}

std::filesystem::path fixtureDNG() {
    const char* dir = std::getenv("VANTREL_FIXTURES");
    const std::filesystem::path root = dir ? dir : std::filesystem::path(VT_SOURCE_DIR) / "../shared/fixtures";
    return root / "hdrmerge-0.5+git20200117/sample1.dng";
}

// One view with the DNG fully decoded, shared by the benchmarks.
PBSkiaRawEditView* openedView() {
    static PBSkiaRawEditView* view = [] {
        application();
        platform::MainQueue::adoptCurrentThreadAsMain();
        auto* v = new PBSkiaRawEditView(fixtureDNG());
        v->resize(1400, 900);
        v->show();
        platform::MainQueue::drain();
        return v;
    }();
    return view;
}

void BM_FrameWhileExposureMoves(benchmark::State& state) {
    PBSkiaRawEditView* view = openedView();
    if (!view->workingImages().haveFullRes) {
        state.SkipWithError("the fixture DNG did not decode");
        return;
    }
    int step = 0;
    for (auto _ : state) {
        view->setSliderValue(0, -1.0f + 0.01f * static_cast<float>(step++ % 200));
        view->renderNow();
    }
    state.counters["develops"] = static_cast<double>(view->previewDevelopCount());
}
BENCHMARK(BM_FrameWhileExposureMoves)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PanelOnlyFrame(benchmark::State& state) {
    PBSkiaRawEditView* view = openedView();
    if (!view->workingImages().haveFullRes) {
        state.SkipWithError("the fixture DNG did not decode");
        return;
    }
    int step = 0;
    for (auto _ : state) {
        view->setPressedButton(step++ % 2 ? 3 : 0);
        view->renderNow();
    }
}
BENCHMARK(BM_PanelOnlyFrame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PreviewDevelopOnly(benchmark::State& state) {
    PBSkiaRawEditView* view = openedView();
    if (!view->workingImages().haveFullRes) {
        state.SkipWithError("the fixture DNG did not decode");
        return;
    }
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

}  // namespace
