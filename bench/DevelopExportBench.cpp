// SPDX-License-Identifier: GPL-3.0-or-later
// A 2048 px developed thumbnail (a look with tone curve and colour wheels) and neutral
// proxies (8-bit sRGB and 10-bit PQ HEIC) from a synthetic 24 MP uncompressed DNG written
// at start-up.
#include "Develop/Export/ProxyExporter.h"
#include "Develop/Export/RawDevelopRenderer.h"

#include "support/BenchFiles.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Renders the same request once per iteration. The request, and with it the synthetic DNG, is
// built before the loop, so only newDevelopedThumbnail and the release of its picture are timed.
void BM_DevelopedThumbnail2048(benchmark::State& state) {
    vt::PBDevelopedThumbnailRequest request;
    request.url = vt::bench::syntheticBayerDng();
    request.adjustments = {0.4f, 10.0f, -5.0f, 20.0f, -15.0f, 10.0f, 0, 0, 0, 0, 0, 0};
    request.preserveHighlights = true;
    request.toneCurve = {0.0f, 0.02f, 0.25f, 0.2f, 0.75f, 0.8f, 1.0f, 1.0f};
    request.longEdge = 2048;
    for (auto _ : state) {
        const vt::platform::Picture picture = vt::PBRawDevelopRenderer::newDevelopedThumbnail(request);
        // A null picture means the render failed. SkipWithError doesn't leave the function by
        // itself, so the return keeps the rest of the iteration from using the null picture.
        if (picture.isNull()) {
            state.SkipWithError("render failed");
            return;
        }
        benchmark::DoNotOptimize(picture.data());
    }
}
// Wall time is the main figure. MeasureProcessCPUTime counts the CPU time of the whole process, so
// work on other threads is included.
BENCHMARK(BM_DevelopedThumbnail2048)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_NeutralProxy(benchmark::State& state) {
    const bool hdr = state.range(0) != 0;
    // The two variants write to different names, while the iterations of one variant all export to
    // the same path.
    const std::string destination = (vt::bench::scratchDir() / (hdr ? "proxy-pq.heic" : "proxy-sdr.heic")).string();
    // The result is dropped on purpose: this call keeps the work of a first request for the DNG
    // out of the timed loop, which asks for it again.
    vt::bench::syntheticBayerDng();
    for (auto _ : state) {
        vt::PBProxyExportError error;
        if (!vt::PBProxyExporter::exportNeutralProxy(vt::bench::syntheticBayerDng(), destination, 2048, hdr, nullptr, &error)) {
            state.SkipWithError(error.message.c_str());
            return;
        }
    }
}
BENCHMARK(BM_NeutralProxy)->ArgName("hdrPQ")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
