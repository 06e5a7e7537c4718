// SPDX-License-Identifier: GPL-3.0-or-later
// A 24 MP RAW (synthetic uncompressed DNG, written at start-up) developed end to end on the
// CPU: decode sized for the request, conversion to half floats, downscale when asked, and
// the develop with a few sliders and preserve highlights on.
#include "Develop/Geometry/ImageGeometry.h"
#include "Develop/Runners/DevelopRunner.h"
#include "Develop/Runners/RawDevelopInput.h"

#include <benchmark/benchmark.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct ScratchDir {
    fs::path path = fs::temp_directory_path() / ("vantrel-developbench-" + std::to_string(::getpid()));
    ScratchDir() { fs::create_directories(path); }
    ~ScratchDir() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

// 6000 × 4000 RGGB, 14-bit white, gradients with fine detail and patches above white.
std::string syntheticDng() {
    static const ScratchDir dir;
    static const std::string path = [] {
        const fs::path p = dir.path / "synthetic-24mp.dng";
        const uint32_t width = 6000, height = 4000;
        TIFF* tif = TIFFOpen(p.c_str(), "w");
        const uint8_t version[4] = {1, 4, 0, 0};
        const float matrix[9] = {0.7309f, -0.1403f, -0.0519f, -0.8474f, 1.6008f, 0.2622f, -0.2433f, 0.2826f, 0.8064f};
        const float neutral[3] = {0.58f, 1.0f, 0.72f};
        const uint16_t repeat[2] = {2, 2};
        const uint8_t cfa[4] = {0, 1, 1, 2};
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
        TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, cfa);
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
        return p.string();
    }();
    return path;
}

vt::PBAdjustValues benchValues() {
    vt::PBAdjustValues values;
    values.values = {0.4f, 20, -5, 15, 25, -10, 20, 0, -30, 10, 0, 0};
    return values;
}

// The whole path for a long edge: decode, convert, downscale, develop.
void developForLongEdge(benchmark::State& state, int longEdge) {
    const std::string path = syntheticDng();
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
    RawBridgeImage* raw = vt::pbDecodeRawForLongEdge(syntheticDng(), 6000);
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
