// SPDX-License-Identifier: GPL-3.0-or-later
// Half- and full-size RAW decodes through the bridge next to LibRaw's own dcraw_emu
// (Debian libraw-bin, installed by `make bench`) on the same files: synthetic 24 MP
// uncompressed DNGs written at start-up, one Bayer and one X-Trans (6 x 6 pattern), and the
// largest real camera file of the fixtures (12 MP, lossless JPEG). On the X-Trans file our
// develop is float and keeps highlights; dcraw_emu's is 16-bit and clips them.
// dcraw_emu runs as a child process writing linear 16-bit TIFF to /dev/null.
#include "RawBridge/RawBridge.h"

#include "support/PeerTool.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A folder for the synthetic file, removed when the program ends.
struct ScratchDir {
    fs::path path = fs::temp_directory_path() / ("vantrel-rawbench-" + std::to_string(::getpid()));
    ScratchDir() { fs::create_directories(path); }
    ~ScratchDir() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

fs::path scratchDir() {
    static const ScratchDir dir;
    return dir.path;
}

// The 6 x 6 X-Trans layout as Fujifilm bodies write it.
const std::vector<uint8_t> kXTrans = {1, 1, 0, 1, 1, 2, 1, 1, 2, 1, 1, 0, 2, 0, 1, 0, 2, 1,
                                      1, 1, 2, 1, 1, 0, 1, 1, 0, 1, 1, 2, 0, 2, 1, 2, 0, 1};
const std::vector<uint8_t> kRggb = {0, 1, 1, 2};

// 6000 x 4000 under the given colour filter array, 14-bit white, soft gradients with fine
// detail and some highlights above white, uncompressed: the decode cost is the develop's,
// not a codec's.
fs::path writeSyntheticDng(const std::string& name, const std::vector<uint8_t>& cfa) {
    {
        const fs::path p = scratchDir() / name;
        const uint32_t width = 6000, height = 4000;
        TIFF* tif = TIFFOpen(p.c_str(), "w");
        const uint8_t version[4] = {1, 4, 0, 0};
        const float matrix[9] = {0.7309f, -0.1403f, -0.0519f, -0.8474f, 1.6008f, 0.2622f, -0.2433f, 0.2826f, 0.8064f};
        const float neutral[3] = {0.58f, 1.0f, 0.72f};
        const uint16_t side = cfa.size() == 36 ? 6 : 2;
        const uint16_t repeat[2] = {side, side};
        const uint32_t white = 16383;
        TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
        TIFFSetField(tif, TIFFTAG_MAKE, "Vantrel");
        TIFFSetField(tif, TIFFTAG_MODEL, "Bench");
        TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, matrix);
        TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, uint16_t(21));
        TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0u);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 32803);
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16u);
        TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, repeat);
        TIFFSetField(tif, TIFFTAG_CFAPATTERN, int(cfa.size()), cfa.data());
        TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, &white);
        std::vector<uint16_t> row(width);
        uint32_t noise = 1;
        for (uint32_t y = 0; y < height; ++y) {
            for (uint32_t x = 0; x < width; ++x) {
                noise = noise * 1664525u + 1013904223u;
                const uint32_t base = (x * 9 + y * 5) % 12000 + ((x / 7 + y / 5) % 2) * 900 + (noise >> 24);
                row[x] = uint16_t(std::min<uint32_t>(base + ((x / 400 + y / 400) % 9 == 0 ? 9000 : 0), 65535));
            }
            TIFFWriteScanline(tif, row.data(), y, 0);
        }
        TIFFClose(tif);
        return p;
    }
}

fs::path syntheticDng() {
    static const fs::path path = writeSyntheticDng("synthetic-24mp.dng", kRggb);
    return path;
}

fs::path syntheticXTransDng() {
    static const fs::path path = writeSyntheticDng("synthetic-xtrans-24mp.dng", kXTrans);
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

BENCHMARK_CAPTURE(bridgeDecode, synthetic24mp_half, syntheticDng(), 1)->Apply(configure);
BENCHMARK_CAPTURE(dcrawEmu, synthetic24mp_half, syntheticDng(), true)->Apply(configure);
BENCHMARK_CAPTURE(bridgeDecode, synthetic24mp_full, syntheticDng(), 0)->Apply(configure);
BENCHMARK_CAPTURE(dcrawEmu, synthetic24mp_full, syntheticDng(), false)->Apply(configure);
BENCHMARK_CAPTURE(bridgeDecode, xtrans24mp_half, syntheticXTransDng(), 1)->Apply(configure);
BENCHMARK_CAPTURE(dcrawEmu, xtrans24mp_half, syntheticXTransDng(), true)->Apply(configure);
BENCHMARK_CAPTURE(bridgeDecode, xtrans24mp_full, syntheticXTransDng(), 0)->Apply(configure);
BENCHMARK_CAPTURE(dcrawEmu, xtrans24mp_full, syntheticXTransDng(), false)->Apply(configure);
BENCHMARK_CAPTURE(bridgeDecode, nikon12mp_half, realDng(), 1)->Apply(configure);
BENCHMARK_CAPTURE(dcrawEmu, nikon12mp_half, realDng(), true)->Apply(configure);
BENCHMARK_CAPTURE(bridgeDecode, nikon12mp_full, realDng(), 0)->Apply(configure);
BENCHMARK_CAPTURE(dcrawEmu, nikon12mp_full, realDng(), false)->Apply(configure);
