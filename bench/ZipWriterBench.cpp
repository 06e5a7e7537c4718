// SPDX-License-Identifier: GPL-3.0-or-later
// The feedback ZIP writer against Info-ZIP's `zip -9` on the same inputs: documents as they
// are dropped into the feedback palette (the PDF and EPS fixtures under $VANTREL_FIXTURES,
// else ../shared/fixtures), 5 MiB of random bytes and 5 MiB of text. Each run reports
// MB/s of input and the archive's size ("archive_bytes"); zip's figures include starting
// the program and reading and writing its files, as a user would pay them.
#include "Feedback/ZipWriter.h"

#include "support/PeerTool.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

fs::path fixtures() {
    if (const char* env = std::getenv("VANTREL_FIXTURES")) return env;
    return "../shared/fixtures";
}

struct Input {
    std::string label;
    std::string name;
    std::string data;
};

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const std::vector<Input>& inputs() {
    static const std::vector<Input> all = [] {
        std::vector<Input> list;
        for (const char* relative : {"vips-8.14.1/cmyktest.pdf", "ghostscript-10.0.0/text_graphic_image.pdf",
                                     "exiv2-0.27.6/exiv2-bug836.eps", "ghostscript-10.0.0/tiger.eps",
                                     "pillow-9.4.0/illu10_preview.eps"}) {
            const fs::path path = fixtures() / relative;
            std::string data = readAll(path);
            if (!data.empty()) list.push_back({path.filename().string(), path.filename().string(), std::move(data)});
        }
        const std::size_t fiveMiB = 5 * 1024 * 1024;
        std::mt19937_64 rng(11);
        std::string noise(fiveMiB, '\0');
        for (auto& c : noise) c = static_cast<char>(rng() & 0xFF);
        list.push_back({"random-5MiB", "random.bin", std::move(noise)});
        // Log-like text: repeated structure with varying numbers, as a report's log would be.
        std::string text;
        for (int i = 0; text.size() < fiveMiB; ++i)
            text += "[2026-03-07 13:45:" + std::to_string(10 + i % 50) + ".123] [Cache.cpp:" + std::to_string(i % 997) +
                    "] level " + std::to_string(i % 5) + " ready for IMG_" + std::to_string(1000 + i % 8000) + ".CR3\n";
        text.resize(fiveMiB);
        list.push_back({"text-5MiB", "log.txt", std::move(text)});
        return list;
    }();
    return all;
}

void BM_ZipSingleFile(benchmark::State& state) {
    const Input& input = inputs()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(input.label);
    std::size_t archiveBytes = 0;
    for (auto _ : state) {
        auto archive = vt::zipSingleFile(input.name, input.data);
        archiveBytes = archive ? archive->size() : 0;
        benchmark::DoNotOptimize(archive);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.data.size()));
    state.counters["input_bytes"] = static_cast<double>(input.data.size());
    state.counters["archive_bytes"] = static_cast<double>(archiveBytes);
}

void BM_InfoZip9(benchmark::State& state) {
    const Input& input = inputs()[static_cast<std::size_t>(state.range(0))];
    state.SetLabel(input.label);
    const fs::path dir = fs::temp_directory_path() / ("vt-zipbench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path source = dir / input.name;
    const fs::path archive = dir / "out.zip";
    std::ofstream(source, std::ios::binary) << input.data;
    std::size_t archiveBytes = 0;
    for (auto _ : state) {
        fs::remove(archive);
        // -j: no folder in the entry name, -X: no extra fields, as the writer writes none.
        if (!vt::bench::PeerTool({"zip", "-9", "-q", "-j", "-X", archive.string(), source.string()}).discardOutput().run().succeeded()) {
            state.SkipWithError("zip is not installed or failed");
            break;
        }
        archiveBytes = fs::file_size(archive);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input.data.size()));
    state.counters["input_bytes"] = static_cast<double>(input.data.size());
    state.counters["archive_bytes"] = static_cast<double>(archiveBytes);
    fs::remove_all(dir);
}

void inputRange(benchmark::internal::Benchmark* b) {
    for (std::size_t i = 0; i < inputs().size(); ++i) b->Arg(static_cast<int>(i));
}

}  // namespace

BENCHMARK(BM_ZipSingleFile)->Apply(inputRange)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InfoZip9)->Apply(inputRange)->Unit(benchmark::kMillisecond)->UseRealTime();
