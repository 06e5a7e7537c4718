// SPDX-License-Identifier: GPL-3.0-or-later
#include "GridTestSupport.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/MainQueue.h"
#include "SkiaGrid/Input/GridInput.h"
#include "SkiaGrid/Input/GridKeyCode.h"
#include "SkiaGrid/Thumbnails/GridTextureBudget.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

namespace vt {
namespace {

using platform::MainQueue;

// The red channel of a texture's first pixel: tells the test pictures apart.
int deliveredRedOf(const GridTextureRef& texture) { return texture ? texture->level(0).data()[0] : -1; }

// 100 items of 100-point cells in 8 columns on a 1000 × 400 view at 1×: cells want 256 px.
class GridThumbnailDeliveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        grid->setDelegate(delegate);
        grid->setBackingScale(1);
        grid->setFrameSize(1000, 400, false);
        grid->setItems(items);
        grid->setThumbnailSize(100);
        clock.advance(1.1);  // the size change's interaction is over; the frame asked for what it shows
        grid->thumbnails().cache().invalidateAll();
        delegate->requests.clear();
    }

    static GridThumbnails::Options options(std::shared_ptr<test::HeldQueue> queue = nullptr, int slots = 2,
                                           std::size_t line = GridThumbnailOptions::kDefaultConversionLine) {
        GridThumbnails::Options o;
        o.budgetBytes = std::int64_t(1) << 30;
        o.conversionSlots = slots;
        o.conversionLine = line;
        o.conversionQueue = std::move(queue);
        o.log = [](std::string line) { logged().push_back(std::move(line)); };
        return o;
    }
    static std::vector<std::string>& logged() {
        static std::vector<std::string> lines;
        return lines;
    }

    const GridTextureCache::Entry* entry(std::size_t index, int size = 256) const {
        return grid->thumbnails().cache().entry(thumbKey(items[index]->url(), size));
    }

    test::ManualClockScope clock;
    std::shared_ptr<test::RecordingDelegate> delegate = std::make_shared<test::RecordingDelegate>();
    std::shared_ptr<test::HeldQueue> held = test::HeldQueue::make();
    GridItemList items = test::gridItems(100);
    std::shared_ptr<GridViewCore> grid = GridViewCore::create(options(held));
};

// The paths of items first..end-1.
std::set<std::string> pathsOf(const GridItemList& items, std::size_t first, std::size_t end) {
    std::set<std::string> paths;
    for (std::size_t i = first; i < end; ++i) paths.insert(items[i]->url().string());
    return paths;
}

std::set<std::string> pathsOf(const std::vector<std::pair<std::string, int>>& requests) {
    std::set<std::string> paths;
    for (const auto& [path, size] : requests) paths.insert(path);
    return paths;
}

TEST_F(GridThumbnailDeliveryTest, CellsComeInWhileTheUserScrolls) {
    std::size_t imagesDrawn = 0, cellsDrawn = 0;
    grid->onFrame = [&](GridFrame frame) {
        cellsDrawn = frame.cells.size();
        imagesDrawn = std::size_t(
            std::count_if(frame.cells.begin(), frame.cells.end(), [](const auto& cell) { return bool(cell.image); }));
    };
    // The host answers every request at once.
    const auto answer = [&] {
        for (const auto& [path, size] : delegate->requests)
            grid->setThumbnail(test::solidPicture(16, 16), std::filesystem::path(path), size);
        delegate->requests.clear();
        held->runAll();
        MainQueue::drain();
    };
    grid->setScrollOffset(6);  // 6 points past the rows' edges
    MainQueue::drain();
    answer();
    // The wheel a row (112 points) at a time, 50 ms apart: the cells show their answers in
    // the frames that follow, while the wheel still turns.
    for (int row = 1; row <= 6; ++row) {
        clock.advance(0.05);
        grid->scrollWheel(test::wheelEvent(-112, false));
        MainQueue::drain();
        // Rows `row` to `row + 3` are in view; a cell still in view keeps its request, so a
        // step asks for nothing else.
        const std::size_t first = std::size_t(row) * 8, end = std::min<std::size_t>(first + 32, 100);
        const auto asked = pathsOf(delegate->requests);
        EXPECT_FALSE(asked.empty()) << "row " << row << " came into view and nothing was asked";
        for (const auto& path : asked) EXPECT_TRUE(pathsOf(items, first, end).count(path)) << path;
        answer();
        EXPECT_EQ(imagesDrawn, cellsDrawn) << "row " << row << ": answers wait for the wheel to rest";
    }
    EXPECT_TRUE(grid->thumbnails().cache().uploads().empty());
}

TEST_F(GridThumbnailDeliveryTest, RowsScrolledPastAreNotAskedBeforeTheRowsInView) {
    grid->renderNow();
    const auto firstScreen = pathsOf(delegate->requests);
    delegate->requests.clear();
    // Three quick notches between two frames carry the grid eight rows down: the rows passed
    // over were never in a frame and are not asked; the first screen's unanswered requests
    // are withdrawn.
    for (int notch = 0; notch < 3; ++notch) grid->scrollWheel(test::wheelEvent(-300, false));
    MainQueue::drain();
    EXPECT_DOUBLE_EQ(grid->scrollOffset(), 900);
    // Rows 8 to 11 are in view at offset 900.
    EXPECT_EQ(pathsOf(delegate->requests), pathsOf(items, 64, 96));
    EXPECT_EQ(pathsOf(delegate->withdrawals), firstScreen);
}

TEST_F(GridThumbnailDeliveryTest, HomeAndEndAskAtOnceForTheCellsWhereTheyLand) {
    GridInput input(*grid);
    for (const int key : {kGridKeyEnd, kGridKeyHome}) {
        delegate->requests.clear();
        grid->setThumbnail(test::solidPicture(16, 16), items[key == kGridKeyEnd ? 99 : 0]->url(), 256);
        held->runAll();
        GridKeyEvent event;
        event.keyCode = key;
        ASSERT_TRUE(input.keyDown(event));
        MainQueue::drain();  // the clock stands still: no second has passed
        std::vector<std::string> asked;
        for (const auto& [path, size] : delegate->requests) asked.push_back(path);
        const std::size_t landing = key == kGridKeyEnd ? 98 : 1;  // beside the cell that was answered
        EXPECT_NE(std::find(asked.begin(), asked.end(), items[landing]->url().string()), asked.end())
            << "the cells where the jump lands are asked for at once";
        EXPECT_EQ(std::find(asked.begin(), asked.end(), items[key == kGridKeyEnd ? 0 : 99]->url().string()),
                  asked.end());
        EXPECT_TRUE(entry(key == kGridKeyEnd ? 99 : 0)) << "the answer that waited is installed";
    }
}

TEST_F(GridThumbnailDeliveryTest, RequestsOfCellsThatLeftTheScreenAreWithdrawnAndAskedAgainOnReturn) {
    using Requests = std::vector<std::pair<std::string, int>>;
    grid->renderNow();
    Requests firstScreen = delegate->requests;
    ASSERT_GE(firstScreen.size(), 16u);
    delegate->requests.clear();
    // One answer came in time.
    grid->setThumbnail(test::solidPicture(16, 16), items[0]->url(), 256);
    held->runAll();
    MainQueue::drain();
    firstScreen.erase(firstScreen.begin());
    grid->renderNow();
    EXPECT_TRUE(delegate->withdrawals.empty()) << "cells still on screen keep their requests";

    grid->setScrollOffset(grid->contentHeight());  // the scroll bar dragged to the end
    grid->renderNow();
    Requests withdrawn = delegate->withdrawals;
    std::sort(withdrawn.begin(), withdrawn.end());
    std::sort(firstScreen.begin(), firstScreen.end());
    EXPECT_EQ(withdrawn, firstScreen) << "every unanswered cell of the first screen, once";
    const Requests lastScreen = delegate->requests;
    delegate->requests.clear();
    delegate->withdrawals.clear();
    grid->renderNow();
    EXPECT_TRUE(delegate->withdrawals.empty());
    EXPECT_TRUE(delegate->requests.empty());

    grid->setScrollOffset(0);
    grid->renderNow();
    Requests again = delegate->requests;
    std::sort(again.begin(), again.end());
    EXPECT_EQ(again, firstScreen) << "back on screen, the withdrawn cells ask again";
    EXPECT_EQ(delegate->withdrawals.size(), lastScreen.size());
}

TEST_F(GridThumbnailDeliveryTest, InstallsGoInTwelveAtATurn) {
    for (std::size_t i = 0; i < 30; ++i) grid->setThumbnail(test::solidPicture(16, 16), items[i]->url(), 256);
    EXPECT_EQ(held->heldCount(), 2u) << "two conversion slots, the rest wait in line, no thread parked";
    held->runAll();
    MainQueue::runPending();  // the converted answers join the upload queue
    auto& cache = grid->thumbnails().cache();
    EXPECT_EQ(cache.uploads().size(), 30u);
    MainQueue::runPending();
    EXPECT_EQ(cache.size(), 12u);
    MainQueue::runPending();
    EXPECT_EQ(cache.size(), 24u);
    MainQueue::drain();
    EXPECT_EQ(cache.size(), 30u);
    EXPECT_EQ(grid->thumbnails().deliveriesInFlight(), 0);
}

TEST_F(GridThumbnailDeliveryTest, AnEmptyAnswerFailsTheKeyForGood) {
    logged().clear();
    grid->renderNow();
    ASSERT_FALSE(delegate->requests.empty());
    delegate->requests.clear();
    grid->setThumbnail(platform::Picture(), items[0]->url(), 256);
    MainQueue::drain();
    ASSERT_TRUE(entry(0));
    EXPECT_TRUE(entry(0)->failed);
    EXPECT_EQ(logged(), (std::vector<std::string>{"[PBSkiaGridView] install FAILED for /photos/p0.jpg#256"}));
    grid->renderNow();
    EXPECT_TRUE(delegate->requests.empty()) << "neither the failed key nor any other is asked again";

    grid->invalidateThumbnailForURL(items[0]->url());
    grid->renderNow();
    EXPECT_EQ(delegate->requests, (std::vector<std::pair<std::string, int>>{{"/photos/p0.jpg", 256}}));
}

TEST_F(GridThumbnailDeliveryTest, ALateOlderAnswerNeverReplacesANewerOne) {
    const auto url = items[0]->url();
    // The provisional preview (red 10) and the final thumbnail (red 20) convert side by side;
    // the final one finishes first.
    grid->setThumbnail(test::solidPicture(16, 16, 10), url, 256);
    grid->setThumbnail(test::solidPicture(16, 16, 20), url, 256);
    ASSERT_EQ(held->heldCount(), 2u);
    held->run(1);
    held->run(0);
    MainQueue::drain();
    EXPECT_EQ(deliveredRedOf(entry(0)->image), 20);

    // Installed first, then the older one arrives.
    grid->setThumbnail(test::solidPicture(16, 16, 30), url, 256);
    grid->setThumbnail(test::solidPicture(16, 16, 40), url, 256);
    held->run(1);
    MainQueue::drain();
    held->run(0);
    MainQueue::drain();
    EXPECT_EQ(deliveredRedOf(entry(0)->image), 40);
    EXPECT_EQ(grid->thumbnails().deliveriesInFlight(), 0);
}

TEST_F(GridThumbnailDeliveryTest, AnAnswerConvertingDuringAnInvalidationIsDropped) {
    const auto url = items[0]->url();
    grid->setThumbnail(test::solidPicture(16, 16, 10), url, 256);  // made from the old file
    grid->invalidateThumbnailForURL(url);
    held->runAll();
    MainQueue::drain();
    EXPECT_FALSE(entry(0)) << "the old pixels do not come back";

    grid->setThumbnail(test::solidPicture(16, 16, 20), url, 256);
    held->runAll();
    MainQueue::drain();
    EXPECT_EQ(deliveredRedOf(entry(0)->image), 20);
}

TEST_F(GridThumbnailDeliveryTest, AnAnswerLostToAFullLineIsAskedAgain) {
    grid = GridViewCore::create(options(held, 1, 1));
    SetUp();
    grid->renderNow();
    ASSERT_GE(delegate->requests.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) grid->setThumbnail(test::solidPicture(8, 8), items[i]->url(), 256);
    MainQueue::drain();  // the second answer waited, the third pushed it out
    auto& cache = grid->thumbnails().cache();
    EXPECT_TRUE(cache.isPending(thumbKey(items[0]->url(), 256)));
    EXPECT_FALSE(cache.isPending(thumbKey(items[1]->url(), 256)));
    EXPECT_TRUE(cache.isPending(thumbKey(items[2]->url(), 256)));
    delegate->requests.clear();
    held->runAll();
    MainQueue::drain();  // the installs draw a frame
    EXPECT_TRUE(entry(0) && entry(2));
    EXPECT_EQ(delegate->requests, (std::vector<std::pair<std::string, int>>{{"/photos/p1.jpg", 256}}));
}

TEST_F(GridThumbnailDeliveryTest, RotationsNotedOffTheMainThreadTurnTheDrawnThumbnail) {
    grid->setThumbnail(test::solidPicture(30, 20), items[0]->url(), 256);
    held->runAll();
    MainQueue::drain();
    std::thread([&] { grid->noteRotationForURL(items[0]->url(), -1); }).join();
    EXPECT_EQ(grid->buildFrame().cells.front().quarterTurns, 0) << "applied on the main thread";
    MainQueue::drain();
    const GridFrame frame = grid->buildFrame();
    ASSERT_EQ(frame.cells.front().item, items[0]);
    EXPECT_EQ(frame.cells.front().quarterTurns, 3);
}

TEST(GridTextureBudget, UserDefaultOrDefault) {
    test::TempDir dir;
    platform::UserDefaults defaults("com.plumbrook.grid-budget-test", dir.path());
    std::vector<std::string> logged;
    const auto log = [&](std::string line) { logged.push_back(std::move(line)); };
    EXPECT_EQ(gridTextureBudget(defaults, log), defaultGridTextureBudget());
    // A few screens besides the one shown, not a folder's worth.
    EXPECT_LE(defaultGridTextureBudget(), std::int64_t(96) << 20);
    defaults.set(kGridTextureBudgetKey, Value(std::int64_t(64) << 20));
    EXPECT_EQ(gridTextureBudget(defaults, log), std::int64_t(64) << 20);
    defaults.set(kGridTextureBudgetKey, Value(-5));
    EXPECT_EQ(gridTextureBudget(defaults, log), defaultGridTextureBudget());
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find("VTGridTextureBudgetBytes = -5"), std::string::npos) << logged[0];
}

}  // namespace
}  // namespace vt
