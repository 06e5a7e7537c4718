// SPDX-License-Identifier: GPL-3.0-or-later
// The four thumbnail levels of a 24 MP JPEG from one decode: the plain pipeline, the same
// with the quick develop approximation, and, for scale, `vipsthumbnail` (libvips-tools)
// making one 2048 px JPEG of the same file in the same run, when it is installed.
#include "Cache/MultiResolutionCache.h"
#include "Cache/QuickDevelop.h"
#include "Platform/Image/ImageDestination.h"

#include "support/PeerTool.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <unistd.h>

namespace {

using namespace vt;
namespace fs = std::filesystem;

struct Workspace {
    fs::path root;
    fs::path photo;

    Workspace() {
        root = fs::temp_directory_path() / ("vt-level-bench-" + std::to_string(::getpid()));
        fs::create_directories(root);
        photo = root / "photo24mp.jpg";
        auto buffer = platform::PictureBuffer::allocate(6000, 4000, platform::PixelFormat::rgb8());
        std::mt19937 random(7);
        std::uniform_int_distribution<int> noise(-10, 10);
        for (int y = 0; y < 4000; ++y) {
            for (int x = 0; x < 6000; ++x) {
                std::uint8_t* p = buffer->row(y) + 3 * x;
                const double fx = x / 6000.0, fy = y / 4000.0;
                p[0] = std::uint8_t(std::clamp(int(128 + 90 * std::sin(fx * 37) * std::cos(fy * 19)) + noise(random), 0, 255));
                p[1] = std::uint8_t(std::clamp(int(255 * fy) + noise(random), 0, 255));
                p[2] = std::uint8_t(std::clamp(int(255 * fx * fy) + noise(random), 0, 255));
            }
        }
        const auto picture = std::move(buffer).value().freeze(platform::ColorSpace::sRGB());
        (void)platform::ImageDestination::write(picture, photo, platform::ImageFormat::jpeg);
        // Old enough not to count as a file still being written.
        const auto old = fs::last_write_time(photo) - std::chrono::hours(1);
        fs::last_write_time(photo, old);
    }
    ~Workspace() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

Workspace& workspace() {
    static Workspace w;
    return w;
}

void generateFourLevels(benchmark::State& state, const XMPTransformState& develop) {
    Workspace& w = workspace();
    MultiResolutionCache cache(w.root / "Caches");
    const std::vector<Resolution> levels(allResolutions.begin(), allResolutions.end());
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(cache.imageFolder(w.photo), ec);
        state.ResumeTiming();
        auto generated = cache.generateMissingLevels(w.photo, levels, develop);
        if (!generated || generated->size() != 4) state.SkipWithError("generation failed");
    }
}

void BM_FourLevels24MPJPEG(benchmark::State& state) { generateFourLevels(state, XMPTransformState()); }

void BM_FourLevels24MPJPEGQuickDevelop(benchmark::State& state) {
    XMPTransformState develop;
    develop.hasCrop = true;
    develop.cropLeft = 0.05;
    develop.cropTop = 0.05;
    develop.cropRight = 0.95;
    develop.cropBottom = 0.95;
    develop.exposure = 0.3f;
    develop.shadows = 20.0;
    develop.contrast = 10.0;
    develop.vibrance = 15.0;
    generateFourLevels(state, develop);
}

void BM_Vipsthumbnail2048(benchmark::State& state) {
    if (!vt::bench::PeerTool({"vipsthumbnail", "--version"}).discardOutput().run().succeeded()) {
        state.SkipWithError("vipsthumbnail is not installed (libvips-tools)");
        return;
    }
    Workspace& w = workspace();
    const vt::bench::PeerTool vipsthumbnail({"vipsthumbnail", w.photo.string(), "-s", "2048", "-o", (w.root / "vips-2048.jpg").string()});
    for (auto _ : state) {
        if (!vipsthumbnail.run().succeeded()) state.SkipWithError("vipsthumbnail failed");
    }
}

// The same four sizes as the levels, one `vipsthumbnail` run each, as JPEG.
void BM_Vipsthumbnail4Sizes(benchmark::State& state) {
    if (!vt::bench::PeerTool({"vipsthumbnail", "--version"}).discardOutput().run().succeeded()) {
        state.SkipWithError("vipsthumbnail is not installed (libvips-tools)");
        return;
    }
    Workspace& w = workspace();
    std::vector<vt::bench::PeerTool> runs;
    for (Resolution r : allResolutions) {
        const std::string size = std::to_string(pixelSize(r));
        runs.emplace_back(std::vector<std::string>{"vipsthumbnail", w.photo.string(), "-s", size, "-o",
                                                   (w.root / ("vips-" + size + ".jpg")).string()});
    }
    for (auto _ : state) {
        double wall = 0, cpu = 0;
        long peak = 0;
        for (const auto& tool : runs) {
            const vt::bench::PeerRun run = tool.run();
            if (!run.succeeded()) state.SkipWithError("vipsthumbnail failed");
            wall += run.wallSeconds;
            cpu += run.cpuSeconds;
            peak = std::max(peak, run.peakRSSKiB);
        }
        state.SetIterationTime(wall);
        state.counters["cpu_s"] = cpu;
        state.counters["peak_MiB"] = double(peak) / 1024.0;
    }
}

}  // namespace

BENCHMARK(BM_FourLevels24MPJPEG)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_FourLevels24MPJPEGQuickDevelop)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_Vipsthumbnail4Sizes)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Vipsthumbnail2048)->Unit(benchmark::kMillisecond)->UseRealTime();
