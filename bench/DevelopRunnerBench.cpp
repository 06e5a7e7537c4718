// SPDX-License-Identifier: GPL-3.0-or-later
// A 24 MP RAW (synthetic uncompressed DNG, written at start-up) developed end to end on the
// CPU: decode sized for the request, conversion to half floats, downscale when asked, and
// the develop with a few sliders and preserve highlights on.
#include "Develop/Geometry/ImageGeometry.h"
#include "Develop/Runners/DevelopRunner.h"
#include "Develop/Runners/RawDevelopInput.h"

#include "support/BenchFiles.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

vt::PBAdjustValues benchValues() {
    vt::PBAdjustValues values;
    values.values = {0.4f, 20, -5, 15, 25, -10, 20, 0, -30, 10, 0, 0};
    return values;
}

// The whole path for a long edge: decode, convert, downscale, develop.
void developForLongEdge(benchmark::State& state, int longEdge) {
    const std::string path = vt::bench::syntheticBayerDng().string();
    const vt::PBAdjustValues values = benchValues();
    vt::PBDevelopBuffer buffer;
    for (auto _ : state) {
        RawBridgeImage* raw = vt::pbDecodeRawForLongEdge(path, longEdge);
        // As the developed-thumbnail renderer does for an upright image.
        vt::TextureRef image = vt::pbDownscaleRgbFloatToLongEdge(raw->pixels, raw->width, raw->height, float(longEdge));
        if (!image) image = vt::pbRawImageToSkImage(raw);
        rawbridge_free_image(raw);
        image = vt::pbDownscaleToLongEdge(image, float(longEdge));
        int w = 0, h = 0;
        if (!vt::pbDevelopToHalfPixelsCPU(image, values, true, buffer, w, h)) state.SkipWithError("develop failed");
        benchmark::DoNotOptimize(buffer.data());
        state.counters["width"] = w;
        state.counters["height"] = h;
    }
}

void BM_DevelopRaw24MPTo2048Preview(benchmark::State& state) { developForLongEdge(state, 2048); }
void BM_DevelopRaw24MPFullSize(benchmark::State& state) { developForLongEdge(state, 6000); }

// The develop alone on the decoded full-size image (no decode in the loop).
void BM_DevelopOnly24MP(benchmark::State& state) {
    RawBridgeImage* raw = vt::pbDecodeRawForLongEdge(vt::bench::syntheticBayerDng().string(), 6000);
    const vt::TextureRef image = vt::pbRawImageToSkImage(raw);
    rawbridge_free_image(raw);
    const vt::PBAdjustValues values = benchValues();
    vt::PBDevelopBuffer buffer;
    for (auto _ : state) {
        int w = 0, h = 0;
        vt::pbDevelopToHalfPixelsCPU(image, values, true, buffer, w, h);
        benchmark::DoNotOptimize(buffer.data());
    }
}

BENCHMARK(BM_DevelopRaw24MPTo2048Preview)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_DevelopRaw24MPFullSize)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_DevelopOnly24MP)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
