// SPDX-License-Identifier: GPL-3.0-or-later
// Half- and full-size RAW decodes through the bridge next to LibRaw's own dcraw_emu
// (Debian libraw-bin, installed by `make bench`) on the same files: synthetic 24 MP
// uncompressed DNGs written at start-up, one Bayer and one X-Trans (6 x 6 pattern), and the
// largest real camera file of the fixtures (12 MP, lossless JPEG). On the X-Trans file our
// develop is float and keeps highlights; dcraw_emu's is 16-bit and clips them.
// dcraw_emu runs as a child process writing linear 16-bit TIFF to /dev/null.
#include "RawBridge/RawBridge.h"

#include "support/BenchFiles.h"
#include "support/PeerTool.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path syntheticXTransDng() {
    static const fs::path path = vt::bench::writeSyntheticDng("synthetic-xtrans-24mp.dng", vt::bench::kXTrans);
    return path;
}

fs::path realDng() {
    if (const char* env = std::getenv("VANTREL_FIXTURES")) {
        return fs::path(env) / "hdrmerge-0.5+git20200117/sample1.dng";
    }
    return fs::path(VT_SOURCE_DIR) / "../shared/fixtures/hdrmerge-0.5+git20200117/sample1.dng";
}

void bridgeDecode(benchmark::State& state, const fs::path& path, int32_t half) {
    if (!fs::exists(path)) {
        state.SkipWithError("file missing");
        return;
    }
    for (auto _ : state) {
        RawBridgeImage* image = rawbridge_decode(path.c_str(), half);
        if (image == nullptr) {
            state.SkipWithError("decode failed");
            return;
        }
        benchmark::DoNotOptimize(image->pixels);
        rawbridge_free_image(image);
    }
}

void dcrawEmu(benchmark::State& state, const fs::path& path, bool half) {
    if (!fs::exists(path)) {
        state.SkipWithError("file missing");
        return;
    }
    std::vector<std::string> args = {"dcraw_emu"};
    if (half) args.push_back("-h");
    for (const char* a : {"-T", "-4", "-o", "0", "-Z", "-"}) args.emplace_back(a);
    args.push_back(path.string());
    vt::bench::PeerTool dcraw(std::move(args));
    dcraw.discardOutput().discardErrors();

    for (auto _ : state) {
        if (!dcraw.run().succeeded()) {
            state.SkipWithError("dcraw_emu failed (is libraw-bin installed?)");
            return;
        }
    }
}

void configure(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5)->ReportAggregatesOnly(true);
}

}  // namespace

BENCHMARK_CAPTURE(bridgeDecode, synthetic24mp_half, vt::bench::syntheticBayerDng(), 1)->Apply(configure);
BENCHMARK_CAPTURE(dcrawEmu, synthetic24mp_half, vt::bench::syntheticBayerDng(), true)->Apply(configure);
BENCHMARK_CAPTURE(bridgeDecode, synthetic24mp_full, vt::bench::syntheticBayerDng(), 0)->Apply(configure);
BENCHMARK_CAPTURE(dcrawEmu, synthetic24mp_full, vt::bench::syntheticBayerDng(), false)->Apply(configure);
BENCHMARK_CAPTURE(bridgeDecode, xtrans24mp_half, syntheticXTransDng(), 1)->Apply(configure);
BENCHMARK_CAPTURE(dcrawEmu, xtrans24mp_half, syntheticXTransDng(), true)->Apply(configure);
BENCHMARK_CAPTURE(bridgeDecode, xtrans24mp_full, syntheticXTransDng(), 0)->Apply(configure);
BENCHMARK_CAPTURE(dcrawEmu, xtrans24mp_full, syntheticXTransDng(), false)->Apply(configure);
BENCHMARK_CAPTURE(bridgeDecode, nikon12mp_half, realDng(), 1)->Apply(configure);
BENCHMARK_CAPTURE(dcrawEmu, nikon12mp_half, realDng(), true)->Apply(configure);
BENCHMARK_CAPTURE(bridgeDecode, nikon12mp_full, realDng(), 0)->Apply(configure);
BENCHMARK_CAPTURE(dcrawEmu, nikon12mp_full, realDng(), false)->Apply(configure);
