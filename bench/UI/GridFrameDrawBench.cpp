// SPDX-License-Identifier: GPL-3.0-or-later
// Drawing one full frame of the thumbnail grid: 60 visible cells (10 columns of 148-point
// cells, 6 rows) on a 2× display, each with a 256-pixel thumbnail, a name strip with its
// type pill, and a mix of stars, edits and HDR marks; one cell selected with its rating
// row. Timed: working out the frame and painting it into an offscreen image, in the steady
// state (a few frames are painted first: fonts, glyphs and pictures made once are not what a
// frame costs), and while the wheel scrolls a 300-photo folder a notch per frame, rows
// coming into view as they would. Each runs 10 times; read the median. The counter "made"
// tells how many thumbnails and figures a frame drew afresh instead of copying.
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Image/Picture.h"
#include "SkiaGrid/UI/GridFramePainter.h"
#include "SkiaGrid/View/GridViewCore.h"

#include "support/BenchApplication.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace vt;

constexpr std::size_t kVisibleCells = 60;
constexpr double kScale = 2;

platform::Picture picture(int width, int height, int seed) {
    auto buffer = platform::PictureBuffer::allocate(width, height, platform::PixelFormat::rgba8());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = buffer->row(y) + std::size_t(x) * 4;
            p[0] = std::uint8_t(x + seed * 17);
            p[1] = std::uint8_t(y + seed * 5);
            p[2] = std::uint8_t((x ^ y) + seed);
            p[3] = 255;
        }
    return std::move(*buffer).freeze(platform::ColorSpace::sRGB());
}

GridItemList itemsOf(std::size_t count) {
    GridItemList items;
    for (std::size_t i = 0; i < count; ++i) {
        auto item = std::make_shared<PBGridItem>();
        item->itemID = "image-" + std::to_string(i);
        item->setURL("/photos/2024-06-01/DSC_" + std::to_string(10000 + i) + ".NEF");
        item->name = item->url().filename().string();
        item->fileType = "NEF";
        item->fileTypeColor = 0xFFE0A030;
        item->rating = std::int64_t(i % 6);
        item->editsMask = i % 3 == 0 ? 1 : 0;
        item->isHDR = i % 4 == 0;
        items.push_back(std::move(item));
    }
    return items;
}

// A grid of `count` photos on a 2× display, every one with its thumbnail installed.
struct GridBench {
    std::shared_ptr<GridViewCore> grid;
    GridFramePainter painter;
    QImage image{int(1624 * kScale), int(970 * kScale), QImage::Format_ARGB32_Premultiplied};

    explicit GridBench(std::size_t count) {
        vt::bench::application();
        platform::MainQueue::adoptCurrentThreadAsMain();
        platform::Clock::install(std::make_shared<platform::ManualClock>());
        GridThumbnails::Options options;
        options.budgetBytes = std::int64_t(1) << 30;
        grid = GridViewCore::create(options);
        grid->setBackingScale(kScale);
        // Two 12-point margins and ten 160-point columns; the seventh row starts just below the bottom.
        grid->setFrameSize(1624, 970, false);
        grid->setThumbnailSize(148);
        const GridItemList items = itemsOf(count);
        grid->setItems(items);
        grid->setSelectedItemID(items[12]->itemID);
        platform::MainQueue::advanceAndDrain(platform::Duration(2));
        for (std::size_t i = 0; i < items.size(); ++i)
            grid->setThumbnail(picture(i % 2 ? 256 : 171, i % 2 ? 171 : 256, int(i)), items[i]->url(),
                               grid->desiredPixelSize());
        // Installs go in batches of 12 per main-queue turn.
        for (std::size_t turn = 0; turn < count / GridThumbnails::kInstallsPerFlush + 2; ++turn)
            platform::MainQueue::advanceAndDrain(platform::Duration(2));
        image.setDevicePixelRatio(kScale);
    }

    GridFrame paintFrame() {
        GridFrame frame = grid->buildFrame();
        QPainter canvas(&image);
        painter.paint(canvas, frame, kScale);
        return frame;
    }

    void report(benchmark::State& state, const GridFrame& frame, std::uint64_t picturesBefore) {
        std::size_t withImage = 0;
        for (const auto& cell : frame.cells) withImage += cell.image ? 1 : 0;
        state.counters["cells"] = double(frame.cells.size());
        state.counters["thumbnails"] = double(withImage);
        // Pictures (thumbnails, stars, badges) made afresh per frame; the rest were copied.
        state.counters["made"] = benchmark::Counter(double(painter.pictures().picturesMade() - picturesBefore),
                                                        benchmark::Counter::kAvgIterations);
    }
};

constexpr int kWarmUpFrames = 3;

void BM_GridFullFrame(benchmark::State& state) {
    GridBench bench(kVisibleCells + 20);
    for (int i = 0; i < kWarmUpFrames; ++i) bench.paintFrame();
    const std::uint64_t before = bench.painter.pictures().picturesMade();
    GridFrame frame;
    for (auto _ : state) frame = bench.paintFrame();
    bench.report(state, frame, before);
}
BENCHMARK(BM_GridFullFrame)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

void BM_GridWheelScrollFrame(benchmark::State& state) {
    constexpr std::size_t kPhotos = 300;
    GridBench bench(kPhotos);
    // Down to the end a notch per frame, then up again, and so on.
    double notch = -3;  // a notch: three lines of 10 points
    const auto wheel = [&] {
        const double before = bench.grid->scrollOffset();
        GridWheelEvent event;
        event.deltaY = notch;
        event.lineDeltas = true;
        event.location = {800, 400};
        bench.grid->scrollWheel(event);
        if (bench.grid->scrollOffset() == before) notch = -notch;
    };
    for (int i = 0; i < kWarmUpFrames; ++i) bench.paintFrame();
    const std::uint64_t before = bench.painter.pictures().picturesMade();
    GridFrame frame;
    for (auto _ : state) {
        wheel();
        frame = bench.paintFrame();
    }
    bench.report(state, frame, before);
}
BENCHMARK(BM_GridWheelScrollFrame)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace
