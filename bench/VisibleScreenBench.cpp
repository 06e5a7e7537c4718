// SPDX-License-Identifier: GPL-3.0-or-later
// How long the grid's visible screen stays incomplete on a folder of 1,000 cold 2 MP JPEGs:
// the real thumbnail cache (fresh cache folder each run), the grid host's thumbnail service,
// the grid view's texture path and the background scheduler filling the folder, as the
// program wires them, without a window. Two figures, each one cold run per repetition:
//   FirstScreen: from the first frame of the folder until every visible cell has its image;
//   AfterJump:   the first screen complete, then a scrollbar drag from the top to the middle
//                (a frame drawn at each of 12 passed positions, 30 ms apart), timed from the
//                last position until every cell on screen has its image.
// Counters: levels written by the cache until then, and cells on screen.
#include "Cache/MultiResolutionCache.h"
#include "Cache/Scheduler/ThumbnailScheduler.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Image/ImageDestination.h"
#include "SkiaGrid/Host/GridThumbnailService.h"
#include "SkiaGrid/View/GridViewCore.h"
#include "SkiaGrid/View/PBSkiaGridViewDelegate.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <thread>
#include <unistd.h>

namespace {

using namespace vt;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

constexpr int kPhotos = 1000;
constexpr int kWidth = 1600, kHeight = 1200;
constexpr double kTimeoutSeconds = 120;

// The photos take a while to write: they are kept between runs of the program, keyed by
// their count and size, and only rewritten when some are missing.
const fs::path& photoFolder() {
    static const fs::path folder = [] {
        const fs::path dir = fs::temp_directory_path() / ("vt-visible-bench-" + std::to_string(kPhotos) + "x" +
                                                          std::to_string(kWidth) + "x" + std::to_string(kHeight));
        fs::create_directories(dir);
        std::mt19937 random(11);
        std::uniform_int_distribution<int> noise(-12, 12);
        for (int i = 0; i < kPhotos; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "IMG_%04d.jpg", i);
            const fs::path file = dir / name;
            if (fs::exists(file)) continue;
            auto buffer = platform::PictureBuffer::allocate(kWidth, kHeight, platform::PixelFormat::rgb8());
            for (int y = 0; y < kHeight; ++y) {
                std::uint8_t* row = buffer->row(y);
                for (int x = 0; x < kWidth; ++x) {
                    row[3 * x] = std::uint8_t(std::clamp((x + i * 13) % 256 + noise(random), 0, 255));
                    row[3 * x + 1] = std::uint8_t(std::clamp((y + i * 7) % 256 + noise(random), 0, 255));
                    row[3 * x + 2] = std::uint8_t(((x ^ y) + i) & 0xFF);
                }
            }
            const auto picture = std::move(buffer).value().freeze(platform::ColorSpace::sRGB());
            const fs::path partial = dir / (std::string(name) + ".part");
            (void)platform::ImageDestination::write(picture, partial, platform::ImageFormat::jpeg);
            // Old enough not to count as a file still arriving.
            fs::last_write_time(partial, fs::file_time_type::clock::now() - std::chrono::hours(2));
            fs::rename(partial, file);
        }
        return dir;
    }();
    return folder;
}

class Delegate final : public PBSkiaGridViewDelegate {
public:
    Delegate(std::shared_ptr<GridThumbnailService> service, std::shared_ptr<GridThumbnailTarget> target)
        : service_(std::move(service)), target_(std::move(target)) {}
    void gridViewRequestThumbnailForItem(GridViewCore&, const GridItemRef& item, int pixelSize) override {
        service_->request(target_, item->url(), item->isFolder, pixelSize);
    }
    void gridViewWithdrawThumbnailRequest(GridViewCore&, const fs::path& url, int pixelSize) override {
        service_->withdraw(url, pixelSize);
    }
    void gridViewSelectionChanged(GridViewCore&, const GridItemRef&) override {}
    void gridViewOpenItem(GridViewCore&, const GridItemRef&, std::uint64_t) override {}
    void gridViewAltClickItem(GridViewCore&, const GridItemRef&) override {}
    void gridViewSetRatingForItem(GridViewCore&, std::int64_t, const GridItemRef&) override {}
    void gridViewThumbnailSizeChanged(GridViewCore&, double) override {}
    void gridViewScrollOffsetChanged(GridViewCore&, double) override {}
    void gridViewLayoutChanged(GridViewCore&, double, double, std::int64_t) override {}
    bool gridViewHandleKeyDown(GridViewCore&, const GridKeyEvent&) override { return false; }

private:
    std::shared_ptr<GridThumbnailService> service_;
    std::shared_ptr<GridThumbnailTarget> target_;
};

class ViewTarget final : public GridThumbnailTarget {
public:
    explicit ViewTarget(std::weak_ptr<GridViewCore> view) : view_(std::move(view)) {}
    void setThumbnail(const platform::Picture& image, const fs::path& url, int pixelSize) override {
        if (auto view = view_.lock()) view->setThumbnail(image, url, pixelSize);
    }
    void invalidateThumbnail(const fs::path&) override {}

private:
    std::weak_ptr<GridViewCore> view_;
};

// One cold session: a fresh cache folder, view, host and scheduler.
struct Session {
    fs::path cacheRoot;
    std::unique_ptr<MultiResolutionCache> cache;
    std::shared_ptr<ThumbnailScheduler> scheduler;
    std::shared_ptr<GridViewCore> view;
    std::shared_ptr<Delegate> delegate;
    std::vector<fs::path> images;

    Session() {
        cacheRoot = fs::temp_directory_path() / ("vt-visible-bench-cache-" + std::to_string(::getpid()));
        fs::remove_all(cacheRoot);
        cache = std::make_unique<MultiResolutionCache>(cacheRoot);
        MultiResolutionCache* levels = cache.get();

        scheduler = std::make_shared<ThumbnailScheduler>();
        scheduler->cache.isUndecodable = [levels](const fs::path& image) { return levels->isUndecodable(image); };
        scheduler->cache.isLevelValid = [levels](const fs::path& image, Resolution level) {
            return levels->isCacheValid(image, level, levels->xmpTransform(image));
        };
        scheduler->cache.isWorkQueueIdle = [levels] { return levels->isWorkQueueIdle(); };
        scheduler->cache.generateCaches = [levels](const fs::path& image, const std::vector<Resolution>& wanted,
                                                   Lane lane, std::int64_t boost,
                                                   std::weak_ptr<ThumbnailScheduler> owner, std::string key,
                                                   platform::DispatchGroup group) {
            levels->generateCachesForScheduler(image, wanted, lane, boost, std::move(owner), std::move(key),
                                               std::move(group));
        };
        scheduler->log = [](const std::string&) {};

        GridThumbnailServices services;
        services.cache = levels;
        auto service = GridThumbnailService::make(services);
        view = GridViewCore::create();
        delegate = std::make_shared<Delegate>(service, std::make_shared<ViewTarget>(view));
        view->setDelegate(delegate);
        view->setBackingScale(2);
        view->setFrameSize(1440, 900, false);

        for (const auto& entry : fs::directory_iterator(photoFolder()))
            if (entry.path().extension() == ".jpg") images.push_back(entry.path());
        std::sort(images.begin(), images.end());
    }

    ~Session() {
        view->setDelegate(nullptr);
        scheduler.reset();
        cache.reset();  // waits for the running item
        platform::MainQueue::drain();
        std::error_code ec;
        fs::remove_all(cacheRoot, ec);
    }

    // What the browser does when the folder opens.
    void open() {
        GridItemList items;
        for (std::size_t i = 0; i < images.size(); ++i) {
            auto item = std::make_shared<PBGridItem>();
            item->itemID = images[i].string();
            item->setURL(images[i]);
            item->name = images[i].filename().string();
            item->fileType = "JPG";
            items.push_back(std::move(item));
        }
        cache->setPriorityDirectory(photoFolder());
        cache->cancelQueuedPrefetch();
        view->setItems(std::move(items));
        scheduler->scheduleFolder(photoFolder(), images);
    }

    // Draws frames (as the display would, every few milliseconds) until every cell on screen
    // has its image; the cells' count, or -1 on a time-out.
    int drawUntilComplete() {
        const auto deadline = Steady::now() + std::chrono::duration<double>(kTimeoutSeconds);
        while (Steady::now() < deadline) {
            // What the display's frame runs: the main-queue work posted so far. Draining would
            // wait until every queue is idle, and the scheduler filling the folder keeps them busy.
            platform::MainQueue::runPending();
            const GridFrame frame = view->buildFrame();
            const bool complete = !frame.cells.empty() && std::all_of(frame.cells.begin(), frame.cells.end(),
                                                                      [](const auto& cell) { return bool(cell.image); });
            if (complete) return int(frame.cells.size());
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
        }
        return -1;
    }

    std::int64_t levelsWritten() const {
        std::int64_t count = 0;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(cacheRoot, ec); it != fs::recursive_directory_iterator();
             it.increment(ec))
            if (it->path().extension() == ".heic") ++count;
        return count;
    }
};

void setUp() {
    static bool done = [] {
        platform::MainQueue::adoptCurrentThreadAsMain();
        photoFolder();
        return true;
    }();
    (void)done;
}

void BM_VisibleScreenFirstScreen(benchmark::State& state) {
    setUp();
    int cells = 0;
    std::int64_t levels = 0;
    for (auto _ : state) {
        Session session;
        const auto start = Steady::now();
        session.open();
        cells = session.drawUntilComplete();
        const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
        levels = session.levelsWritten();
        if (cells < 0) {
            state.SkipWithError("the visible screen did not fill");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["cells"] = cells;
    state.counters["levels_written"] = double(levels);
}
BENCHMARK(BM_VisibleScreenFirstScreen)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_VisibleScreenAfterJump(benchmark::State& state) {
    setUp();
    int cells = 0;
    std::int64_t levels = 0;
    for (auto _ : state) {
        Session session;
        session.open();
        if (session.drawUntilComplete() < 0) {
            state.SkipWithError("the first screen did not fill");
            break;
        }
        // The scrollbar dragged from the top to the middle: every position passed is drawn.
        const double middle = session.view->contentHeight() / 2;
        constexpr int kPassed = 12;
        for (int step = 1; step <= kPassed; ++step) {
            session.view->setScrollOffset(middle * step / (kPassed + 1));
            platform::MainQueue::runPending();
            session.view->buildFrame();
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        const std::int64_t before = session.levelsWritten();
        const auto start = Steady::now();
        session.view->setScrollOffset(middle);
        cells = session.drawUntilComplete();
        const double seconds = std::chrono::duration<double>(Steady::now() - start).count();
        levels = session.levelsWritten() - before;
        if (cells < 0) {
            state.SkipWithError("the screen after the jump did not fill");
            break;
        }
        state.SetIterationTime(seconds);
    }
    state.counters["cells"] = cells;
    state.counters["levels_written"] = double(levels);
}
BENCHMARK(BM_VisibleScreenAfterJump)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
