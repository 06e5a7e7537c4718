// SPDX-License-Identifier: GPL-3.0-or-later
// Web export of one 24 MP JPEG: the main file and its renditions written by the gallery
// exporter, rendered from the file or re-encoded from a cached 2048 level, beside
// vipsthumbnail making the same four sizes (2048, 1024, 512, 256) from the same file.
#include "Cache/MultiResolutionCache.h"
#include "Platform/Image/ImageDestination.h"
#include "Platform/Image/ImageSource.h"
#include "Publish/PublishExporter.h"

#include "support/PeerTool.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <unistd.h>

namespace {

using namespace vt;
using namespace vt::platform;
namespace fs = std::filesystem;

Picture syntheticPhoto(int width, int height) {
    auto buffer = PictureBuffer::allocate(width, height, PixelFormat::rgb8());
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-12, 12);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = buffer->row(y) + 3 * x;
            const double fx = double(x) / width, fy = double(y) / height;
            p[0] = std::uint8_t(std::clamp(int(128 + 100 * std::sin(fx * 40) * std::cos(fy * 23)) + noise(random), 0, 255));
            p[1] = std::uint8_t(std::clamp(int(255 * fy) + noise(random), 0, 255));
            p[2] = std::uint8_t(std::clamp(int(255 * fx * fy) + noise(random), 0, 255));
        }
    }
    return std::move(*buffer).freeze(ColorSpace::sRGB());
}

const fs::path& scratch() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("vt-publish-bench-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// A 6000 × 4000 JPEG at quality 0.9, written once.
const fs::path& photo24MP() {
    static const fs::path file = [] {
        fs::path f = scratch() / "IMG_24MP.jpg";
        EncodeOptions options;
        options.quality = 0.9;
        (void)ImageDestination::write(syntheticPhoto(6000, 4000), f, ImageFormat::jpeg, options);
        return f;
    }();
    return file;
}

// The develop render of the thumbnail cache, else (when the cache cannot render in this
// process) a reduced decode of the file.
std::optional<Picture> renderOrDecode(const fs::path& file, int longEdge) {
    if (auto picture = MultiResolutionCache::renderForExport(file, longEdge)) return picture;
    auto source = ImageSource::open(file);
    if (!source) return std::nullopt;
    ThumbnailOptions options;
    options.maxPixelSize = longEdge;
    auto picture = source->thumbnail(options);
    return picture ? std::optional<Picture>(std::move(*picture)) : std::nullopt;
}

void runExport(benchmark::State& state, PublishExporter::Renderer renderer) {
    const fs::path& source = photo24MP();
    PublishExporter exporter(std::move(renderer), [](std::string) {}, scratch());
    for (auto _ : state) {
        auto result = exporter.exportPhoto(source, PublishSizeOption::web);
        if (!std::holds_alternative<PublishExportOutput>(result)) {
            state.SkipWithError(PublishExporter::errorDescription(result).c_str());
            break;
        }
        fs::remove_all(std::get<PublishExportOutput>(result).fileURL.parent_path());
    }
    exporter.cleanup();
    exporter.queue()->sync([] {});
}

void BM_PublishWebExport_Render(benchmark::State& state) {
    PublishExporter::Renderer renderer;
    renderer.cachedImage = [](const fs::path&, Resolution) { return std::optional<Picture>(); };
    renderer.renderForExport = renderOrDecode;
    runExport(state, std::move(renderer));
}
BENCHMARK(BM_PublishWebExport_Render)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PublishWebExport_CachedLevel2048(benchmark::State& state) {
    static const Picture level = *renderOrDecode(photo24MP(), 2048);
    PublishExporter::Renderer renderer;
    renderer.cachedImage = [](const fs::path&, Resolution resolution) -> std::optional<Picture> {
        if (resolution == Resolution::large) return level;
        return std::nullopt;
    };
    renderer.renderForExport = renderOrDecode;
    runExport(state, std::move(renderer));
}
BENCHMARK(BM_PublishWebExport_CachedLevel2048)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: one vipsthumbnail run per size, as a shell would make the four files.
void BM_VipsThumbnail_FourSizes(benchmark::State& state) {
    if (!vt::bench::PeerTool({"vipsthumbnail", "--version"}).discardOutput().run().succeeded()) {
        state.SkipWithError("vipsthumbnail is not installed (scripts/install-deps --bench)");
        return;
    }
    const fs::path& source = photo24MP();
    for (auto _ : state) {
        for (int size : {2048, 1024, 512, 256}) {
            const int quality = size >= 1024 ? 85 : 70;
            const std::string output =
                (scratch() / ("vips_" + std::to_string(size) + ".jpg")).string() + "[Q=" + std::to_string(quality) + ",strip]";
            if (!vt::bench::PeerTool({"vipsthumbnail", source.string(), "--size", std::to_string(size), "-o", output}).run().succeeded()) {
                state.SkipWithError("vipsthumbnail failed");
                return;
            }
        }
    }
}
BENCHMARK(BM_VipsThumbnail_FourSizes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
