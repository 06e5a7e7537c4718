// SPDX-License-Identifier: GPL-3.0-or-later
// Web export of one 24 MP JPEG: the main file and its renditions written by the gallery
// exporter, rendered from the file or re-encoded from a cached 2048 level, beside
// vipsthumbnail making the same four sizes (2048, 1024, 512, 256) from the same file.
#include "Cache/MultiResolutionCache.h"
#include "Platform/Image/ImageDestination.h"
#include "Platform/Image/ImageSource.h"
#include "Publish/PublishExporter.h"

#include "support/BenchFiles.h"
#include "support/PeerTool.h"
#include "support/SyntheticPhoto.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

namespace {

using namespace vt;
using namespace vt::platform;
namespace fs = std::filesystem;

// A 6000 × 4000 JPEG at quality 0.9, written once.
const fs::path& photo24MP() {
    static const fs::path file = [] {
        fs::path f = vt::bench::scratchDir() / "IMG_24MP.jpg";
        EncodeOptions options;
        options.quality = 0.9;
        (void)ImageDestination::write(vt::bench::syntheticPhoto(6000, 4000), f, ImageFormat::jpeg, options);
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
    PublishExporter exporter(std::move(renderer), [](std::string) {}, vt::bench::scratchDir());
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
            const fs::path file = vt::bench::scratchDir() / ("vips_" + std::to_string(size) + ".jpg");
            const std::string output = file.string() + "[Q=" + std::to_string(quality) + ",strip]";
            if (!vt::bench::PeerTool({"vipsthumbnail", source.string(), "--size", std::to_string(size), "-o", output}).run().succeeded()) {
                state.SkipWithError("vipsthumbnail failed");
                return;
            }
        }
    }
}
BENCHMARK(BM_VipsThumbnail_FourSizes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
