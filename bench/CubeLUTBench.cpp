// SPDX-License-Identifier: GPL-3.0-or-later
// Loading a 65-point 3D LUT (274,625 rows, about 7 MB of text, a common size for creative
// looks): read, parse and lay out as an atlas; and the cached load that every later develop,
// preview and thumbnail of an unchanged file takes.
#include "Develop/LUT/CubeLUTCache.h"
#include "Develop/LUT/CubeLUTParser.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

constexpr int kSize = 65;

std::string lutText() {
    std::string text = "# Input: ACEScct\nTITLE \"Bench\"\nLUT_3D_SIZE 65\n";
    char buffer[64];
    for (int b = 0; b < kSize; ++b)
        for (int g = 0; g < kSize; ++g)
            for (int r = 0; r < kSize; ++r) {
                for (int c = 0; c < 3; ++c) {
                    const int index = c == 0 ? r : (c == 1 ? g : b);
                    const float v = static_cast<float>(index) / (kSize - 1) * 0.98f + 0.013579f;
                    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, 6).ptr;
                    text.append(buffer, end);
                    text += c == 2 ? '\n' : ' ';
                }
            }
    return text;
}

// A 65-point table on disk for the life of the program.
class LUTFile {
public:
    LUTFile()
        : path_(std::filesystem::temp_directory_path() / ("vantrel-bench-" + std::to_string(::getpid()) + ".cube")) {
        std::ofstream(path_, std::ios::binary) << lutText();
    }
    ~LUTFile() {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

const std::filesystem::path& lutFile() {
    static const LUTFile file;
    return file.path();
}

void BM_ParseCubeLUT65Text(benchmark::State& state) {
    const std::string text = lutText();
    for (auto _ : state) {
        auto lut = vt::parseCubeLUTText(text);
        if (!lut || lut->size != kSize) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(lut);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseCubeLUT65Text)->Unit(benchmark::kMillisecond);

void BM_LoadCubeLUT65File(benchmark::State& state) {
    for (auto _ : state) {
        auto lut = vt::parseCubeLUTFile(lutFile());
        if (!lut || lut->size != kSize) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(lut);
    }
}
BENCHMARK(BM_LoadCubeLUT65File)->Unit(benchmark::kMillisecond);

void BM_CachedLoadCubeLUT65(benchmark::State& state) {
    vt::CubeLUTCache cache;
    if (!cache.load(lutFile())) state.SkipWithError("load failed");
    for (auto _ : state) {
        auto lut = cache.load(lutFile());
        benchmark::DoNotOptimize(lut);
    }
}
BENCHMARK(BM_CachedLoadCubeLUT65)->Unit(benchmark::kMicrosecond);

}  // namespace
