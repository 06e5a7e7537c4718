// SPDX-License-Identifier: GPL-3.0-or-later
// A 2048 px developed thumbnail (a look with tone curve and colour wheels) and neutral
// proxies (8-bit sRGB and 10-bit PQ HEIC) from a synthetic 24 MP uncompressed DNG written
// at start-up.
#include "Develop/Export/ProxyExporter.h"
#include "Develop/Export/RawDevelopRenderer.h"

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
    fs::path path = fs::temp_directory_path() / ("vantrel-exportbench-" + std::to_string(::getpid()));
    ScratchDir() { fs::create_directories(path); }
    ~ScratchDir() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};

const fs::path& scratchDir() {
    static const ScratchDir dir;
    return dir.path;
}

// 6000 x 4000 RGGB, 14-bit white, gradients with detail and some highlights above white.
const fs::path& syntheticDng() {
    static const fs::path path = [] {
        const fs::path p = scratchDir() / "synthetic-24mp.dng";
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
        return p;
    }();
    return path;
}

void BM_DevelopedThumbnail2048(benchmark::State& state) {
    vt::PBDevelopedThumbnailRequest request;
    request.url = syntheticDng();
    request.adjustments = {0.4f, 10.0f, -5.0f, 20.0f, -15.0f, 10.0f, 0, 0, 0, 0, 0, 0};
    request.preserveHighlights = true;
    request.toneCurve = {0.0f, 0.02f, 0.25f, 0.2f, 0.75f, 0.8f, 1.0f, 1.0f};
    request.longEdge = 2048;
    for (auto _ : state) {
        const vt::platform::Picture picture = vt::PBRawDevelopRenderer::newDevelopedThumbnail(request);
        if (picture.isNull()) {
            state.SkipWithError("render failed");
            return;
        }
        benchmark::DoNotOptimize(picture.data());
    }
}
BENCHMARK(BM_DevelopedThumbnail2048)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

void BM_NeutralProxy(benchmark::State& state) {
    const bool hdr = state.range(0) != 0;
    const std::string destination = (scratchDir() / (hdr ? "proxy-pq.heic" : "proxy-sdr.heic")).string();
    syntheticDng();
    for (auto _ : state) {
        vt::PBProxyExportError error;
        if (!vt::PBProxyExporter::exportNeutralProxy(syntheticDng(), destination, 2048, hdr, nullptr, &error)) {
            state.SkipWithError(error.message.c_str());
            return;
        }
    }
}
BENCHMARK(BM_NeutralProxy)->ArgName("hdrPQ")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
