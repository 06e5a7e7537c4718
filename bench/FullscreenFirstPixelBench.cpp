// SPDX-License-Identifier: GPL-3.0-or-later
// Key to first pixel in the full-screen viewer: from moving to another 24 MP photo whose levels
// are cached to its first picture drawn at 1600 x 1000, once with the 512 px level in the RAM
// tier and once read from its HEIC file. The larger levels follow later and are not timed.
#include "Cache/MultiResolutionCache.h"
#include "Cache/TexturePreloader/LevelTexture.h"
#include "Cache/TexturePreloader/TexturePreloader.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Image/ImageDestination.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Presets/PresetsMenu/PresetHoverPreviewCenter.h"
#include "Viewer/Fullscreen/FullscreenFrameRasterizer.h"
#include "Viewer/Fullscreen/MetalFullscreenView.h"

#include "support/BenchFiles.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace {

using namespace vt;
namespace fs = std::filesystem;

// Built once and shared by the RAM and disk benchmarks; the frame-only benchmark does without it.
// The preloader is made from the cache and the notification center, so it is declared after both
// and destroyed before them.
struct Workspace {
    fs::path root;
    fs::path photos[2];
    std::unique_ptr<MultiResolutionCache> cache;
    platform::NotificationCenter center;
    std::shared_ptr<TexturePreloader> preloader;

    Workspace() {
        // This thread has to own the main queue: keyToFirstPixel drains it here, as the benchmark
        // runs no event loop.
        platform::MainQueue::adoptCurrentThreadAsMain();
        // Delayed ladder steps never come due: only the first level is timed.
        platform::Clock::install(std::make_shared<platform::ManualClock>());
        root = vt::bench::freshFolder("viewer");
        cache = std::make_unique<MultiResolutionCache>(root / "cache");
        TexturePreloader::Options options;
        options.log = [](std::string) {};
        preloader = TexturePreloader::create(*cache, center, options);

        auto buffer = platform::PictureBuffer::allocate(6000, 4000, platform::PixelFormat::rgb8());
        for (int y = 0; y < 4000; ++y) {
            for (int x = 0; x < 6000; ++x) {
                std::uint8_t* p = buffer->row(y) + 3 * x;
                // 128 ± 90 stays within 38 to 218, so the conversion to a byte cannot wrap.
                p[0] = std::uint8_t(128 + 90 * std::sin(x * 0.006) * std::cos(y * 0.005));
                p[1] = std::uint8_t(y * 255 / 4000);
                // Detail that changes from pixel to pixel: x = 300, y = 5 gives 297, of which the
                // low byte 41 is kept.
                p[2] = std::uint8_t((x ^ y) & 0xff);
            }
        }
        const auto picture = std::move(buffer).value().freeze(platform::ColorSpace::sRGB());
        for (int i = 0; i < 2; ++i) {
            photos[i] = root / ("photo" + std::to_string(i) + ".jpg");
            (void)platform::ImageDestination::write(picture, photos[i], platform::ImageFormat::jpeg);
            // The date is changed before the levels are generated, so the file is not touched
            // again once its levels exist.
            fs::last_write_time(photos[i], fs::last_write_time(photos[i]) - std::chrono::hours(1));
            const std::vector<Resolution> all(allResolutions.begin(), allResolutions.end());
            (void)cache->generateLevels(photos[i], all, cache->xmpTransform(photos[i]));
        }
    }
};

// The first call does the slow setup, writing two 24 MP JPEGs and their levels. keyToFirstPixel
// calls it before its timed loop, and repeated runs by the library reuse the result.
Workspace& workspace() {
    static Workspace w;
    return w;
}

void keyToFirstPixel(benchmark::State& state, bool inRAM) {
    Workspace& w = workspace();
    for (const fs::path& photo : w.photos) {
        if (inRAM) {
            auto picture = w.cache->cachedImage(photo, Resolution::small);
            // The level is put into the preloader directly, so the move need not read its file; if
            // the cache has no picture to give, the texture is null.
            w.preloader->setTexture(picture ? makeLevelTexture(*picture) : nullptr, photo, true);
        } else {
            w.preloader->invalidate(photo);
        }
    }
    FullscreenViewerServices services;
    services.notificationCenter = &w.center;
    services.levels = makeCacheLevelSource(*w.cache, *w.preloader);
    services.hoverPreviewCenter = PresetHoverPreviewCenter::make();
    services.rotationWriter = [](auto&&...) {};
    MetalFullscreenView view;
    // The view starts on photo 0 and the loop on photo 1, so the first timed load is already a
    // change of photo.
    view.imageURL = w.photos[0];
    auto coordinator = view.makeCoordinator(services);
    platform::MainQueue::drain();
    FullscreenDrawable drawable;
    drawable.resize(1600, 1000);

    std::size_t next = 1;
    for (auto _ : state) {
        coordinator->loadImage(w.photos[next]);
        // Work that loadImage queued for the main thread runs here; nothing else in the loop would
        // run it before the frame is asked for.
        platform::MainQueue::drain();
        const auto frame = coordinator->renderer()->frame({1600, 1000});
        if (!frame) {
            state.SkipWithError("no level reached the screen");
            break;
        }
        drawFullscreenFrame(*frame, drawable);
        benchmark::DoNotOptimize(drawable.bgra.data());
        next = 1 - next;
    }
}

void BM_KeyToFirstPixel_RAM(benchmark::State& state) { keyToFirstPixel(state, true); }
void BM_KeyToFirstPixel_Disk(benchmark::State& state) { keyToFirstPixel(state, false); }

// One frame alone, for the share of drawing in the figures above.
void BM_DrawFrame1600x1000(benchmark::State& state) {
    MetalFullscreenRenderer renderer([](auto&&...) {});
    // Nearly the 3:2 shape of the photos: 2048 × 2 / 3 is 1365.3.
    auto texture = CPUTexture::make(2048, 1365, PixelFormat::rgba8);
    renderer.texture = texture;
    FullscreenDrawable drawable;
    drawable.resize(1600, 1000);
    // Worked out once before the loop, so that only the drawing is timed.
    const auto frame = renderer.frame({1600, 1000});
    for (auto _ : state) {
        drawFullscreenFrame(*frame, drawable);
        benchmark::DoNotOptimize(drawable.bgra.data());
    }
}

BENCHMARK(BM_KeyToFirstPixel_RAM)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeyToFirstPixel_Disk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawFrame1600x1000)->Unit(benchmark::kMillisecond);

}  // namespace
