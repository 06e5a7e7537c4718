// SPDX-License-Identifier: GPL-3.0-or-later
#include "GridTestSupport.h"
#include "Platform/Dispatch/MainQueue.h"
#include "SkiaGrid/Layout/GridLayout.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

namespace vt {
namespace {

using test::number;

// A grid 1000 × 400 points on a 2× display, with its delegate's calls recorded.
class GridZoomTest : public ::testing::Test {
protected:
    // The delegate is attached before the frame is set, so the layout calls of the setup are
    // recorded too; settle() then clears them and each test starts with an empty record.
    void SetUp() override {
        grid->setDelegate(delegate);
        grid->setBackingScale(2);
        grid->setFrameSize(1000, 400, false);
        settle();
    }

    // Runs what is queued and lets the interaction gate of a size change run out.
    void settle() {
        // Longer than a size change holds thumbnail work back, so a later userIsInteracting()
        // reflects only what the test did after this.
        clock.advance(1.1);
        delegate->calls.clear();
        delegate->requests.clear();
    }

    // The size is set before the offset because the offset is clamped to the content height, which
    // depends on the size; the other way round it would be clamped against the old layout. The
    // items are kept in the fixture so that tests can compare them by identity.
    void show(std::size_t count, double thumb, double scroll = 0) {
        grid->setItems(items = test::gridItems(count));
        grid->setThumbnailSize(thumb);
        grid->setScrollOffset(scroll);
        settle();
    }

    test::ManualClockScope clock;
    std::shared_ptr<test::RecordingDelegate> delegate = std::make_shared<test::RecordingDelegate>();
    std::shared_ptr<GridViewCore> grid = GridViewCore::create(test::ampleOptions());
    GridItemList items;
};

TEST_F(GridZoomTest, ThumbnailSizeIsClampedAndNeverReported) {
    struct Case {
        double set;
        double stored;
    };
    // The order of the rows matters: 280.005 comes right after 280 and is stored as 280, because
    // so small a change is ignored. The limits are 50 and 1024.
    const Case cases[] = {{10, 50}, {5000, 1024}, {280, 280}, {280.005, 280}, {300, 300}};
    for (const auto& c : cases) {
        grid->setThumbnailSize(c.set);
        EXPECT_DOUBLE_EQ(grid->thumbnailSize(), c.stored) << c.set;
    }
    // The size came from outside through the setter, so the delegate is not told about it. Zooms
    // that the grid carries out itself are reported, as the next tests show.
    EXPECT_TRUE(delegate->callsOf("size").empty());
    EXPECT_TRUE(delegate->callsOf("scroll").empty());
    EXPECT_FALSE(delegate->callsOf("layout").empty()) << "every relayout is reported";
    EXPECT_TRUE(grid->thumbnails().userIsInteracting()) << "a size change holds thumbnail work back";
}

TEST_F(GridZoomTest, EmptyListNarrowViewAndScrollClamp) {
    grid->setFrameSize(500, 400, false);
    EXPECT_EQ(grid->columns(), 1) << "500 points hold less than two 280-point cells";
    EXPECT_DOUBLE_EQ(grid->contentHeight(), 12);
    // With no items the content is 12 points high in a view of 400, so there is nothing to scroll
    // and the offset falls back to 0.
    grid->setScrollOffset(100);
    EXPECT_DOUBLE_EQ(grid->scrollOffset(), 0);
    EXPECT_EQ(delegate->callsOf("layout").back(), "layout 12.00 400.00 1");
}

TEST_F(GridZoomTest, AnchoredZoomKeepsTheRowAndReportsSizeThenOffset) {
    show(100, 100, 200);
    ASSERT_EQ(grid->columns(), 8);
    grid->zoomToSize(200, {50, 300});
    EXPECT_DOUBLE_EQ(grid->thumbnailSize(), 200);
    EXPECT_EQ(grid->columns(), 4);
    // The point at y = 300 lies 500 points into the content, at row (500 − 12) / 112 = 4.357 of
    // eight columns. With four columns that is row 8.714, or 12 + 8.714 × 212 = 1859.43 points
    // down, and taking off 300 gives 1559.43.
    EXPECT_NEAR(grid->scrollOffset(), anchoredZoomScroll(300, 200, 100, 8, 200, 4), 1e-9);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"layout 5312.00 400.00 4", "size 200.00", "scroll 1559.43"}));
}

TEST_F(GridZoomTest, PinchAndWheelSteps) {
    struct Case {
        const char* name;
        std::function<void(GridViewCore&)> act;
        double thumb;
        // The anchor's y for a zoom step; none for a scroll.
        std::optional<double> anchorY;
        // The expected offset where there is no anchor. Rows with an anchor have it calculated in
        // the loop, and their value here is not used.
        double scroll;
    };
    // Each row starts from size 280 and offset 100. A pinch multiplies the size by one plus its
    // amount, so 0.5 gives 420, and -0.99 ends at the minimum of 50. A notch scrolls 10 points and
    // precise input scrolls its own amount, so 7 leads to 93. With the modifier the size grows by
    // a factor of exp(0.04) for a notch and exp(0.01) for a point.
    const Case cases[] = {
        {"pinch of 0", [](GridViewCore& g) { g.magnify(0, {100, 100}); }, 280, std::nullopt, 100},
        {"pinch below -0.95", [](GridViewCore& g) { g.magnify(-0.99, {100, 30}); }, 50, 30, 0},
        {"pinch of 0.5", [](GridViewCore& g) { g.magnify(0.5, {100, 12}); }, 420, 12, 0},
        {"a wheel notch", [](GridViewCore& g) { g.scrollWheel(test::wheelEvent(-1, true)); }, 280,
         std::nullopt, 110},
        {"precise points", [](GridViewCore& g) { g.scrollWheel(test::wheelEvent(7, false)); }, 280, std::nullopt, 93},
        {"modified notch",
         [](GridViewCore& g) {
             g.scrollWheel(test::wheelEvent(1, true, true, {10, 200}));
         },
         280 * std::exp(0.04), 200, 0},
        {"modified points",
         [](GridViewCore& g) { g.scrollWheel(test::wheelEvent(1, false, true, {10, 200})); },
         280 * std::exp(0.01), 200, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        show(100, 280, 100);
        c.act(*grid);
        EXPECT_NEAR(grid->thumbnailSize(), c.thumb, 1e-9);
        const std::int64_t columns = columnsForThumb(1000, c.thumb);
        // The clamp matters for the pinch to 50: its anchor at y = 30 gives about -13 before
        // clamping and 0 after it.
        const double scroll =
            c.anchorY ? clampScrollOffset(anchoredZoomScroll(*c.anchorY, 100, 280, 3, c.thumb, columns),
                                          contentHeightFor(100, columns, c.thumb), 400)
                      : c.scroll;
        EXPECT_NEAR(grid->scrollOffset(), scroll, 1e-9);
        // A scroll holds no thumbnail work back; a zoom step does.
        const bool zooms = c.anchorY || c.thumb != 280 || std::string(c.name).starts_with("pinch");
        EXPECT_EQ(grid->thumbnails().userIsInteracting(), zooms);
        if (!c.anchorY && c.scroll == 100) {
            EXPECT_TRUE(delegate->calls.empty()) << "nothing changed, nothing reported";
        }
    }
}

TEST_F(GridZoomTest, AnimatedZoomEasesAndEndsAtTheTarget) {
    show(100, 100);
    grid->animateZoomToSize(200);
    EXPECT_TRUE(grid->isZoomAnimating());
    EXPECT_DOUBLE_EQ(grid->zoomTargetSize(), 200);
    // Centred on the view (nothing selected): row (200 − 12) / 112 stays in the middle.
    const double target = std::min(25 * 212 + 12 - 400.0, (200 - 12) / 112.0 * 2 * 212 + 12 - 200);
    EXPECT_NEAR(grid->zoomAnimation().toScroll, target, 1e-9);

    // Half of the 0.3-second run. easeOutCubic(0.5) is 0.875, so the size is already about 187.5
    // and the offset has covered the same share of its way.
    clock.advance(0.15);
    EXPECT_NEAR(grid->thumbnailSize(), 100 + 100 * easeOutCubic(0.5), 0.01);
    EXPECT_NEAR(grid->scrollOffset(), target * easeOutCubic(0.5), 0.1);
    EXPECT_EQ(grid->columns(), 8) << "the layout changes only at the end";
    EXPECT_TRUE(delegate->callsOf("size").empty());

    // Brings the total to 0.31 seconds, just past the end, where the new layout is taken over and
    // the delegate hears of it once.
    clock.advance(0.16);
    EXPECT_FALSE(grid->isZoomAnimating());
    EXPECT_DOUBLE_EQ(grid->thumbnailSize(), 200);
    EXPECT_EQ(grid->columns(), 4);
    EXPECT_NEAR(grid->scrollOffset(), target, 1e-9);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"layout 5312.00 400.00 4", "size 200.00",
                                                         "scroll " + number(target)}));
}

TEST_F(GridZoomTest, AnimatedZoomAnchorsOnTheSelectedCellInView) {
    show(100, 100);
    grid->setSelectedItemID("item-p10");  // row 1, column 2: centre (286, 174)
    grid->animateZoomToSize(150);
    EXPECT_EQ(grid->zoomAnimation().anchor, (GridPoint{286, 174}));

    // Starts again from size 100, because the first zoom is still running. Without a selected cell
    // the anchor is the middle of the 1000 × 400 view.
    show(100, 100);
    grid->setSelectedItemID(std::nullopt);
    grid->animateZoomToSize(150);
    EXPECT_EQ(grid->zoomAnimation().anchor, (GridPoint{500, 200}));
}

TEST_F(GridZoomTest, RetargetingARunningZoomStartsWhereItemsAreDrawn) {
    show(100, 100);
    grid->animateZoomToSize(200);
    // A third of the way through, when the size drawn is about 170 and equals neither end of the
    // zoom. That makes a restart from the wrong size visible.
    clock.advance(0.1);
    const MediaTime firstStart = grid->zoomAnimation().start;
    grid->animateZoomToSize(200.004);
    EXPECT_EQ(grid->zoomAnimation().start, firstStart) << "the same target changes nothing";

    // The rectangles are saved before the target changes, since the new zoom replaces the values
    // they are computed from.
    std::vector<GridRectF> drawn;
    for (std::size_t i = 0; i < items.size(); ++i) drawn.push_back(grid->zoomAnimation().displayedRect(i));
    const double drawnSize = grid->thumbnailSize();
    grid->animateZoomToSize(60);
    EXPECT_DOUBLE_EQ(grid->zoomAnimation().from, drawnSize);
    for (std::size_t i = 0; i < items.size(); ++i)
        ASSERT_EQ(grid->zoomAnimation().displayedRect(i), drawn[i]) << "no jump at item " << i;
    clock.advance(0.31);
    EXPECT_DOUBLE_EQ(grid->thumbnailSize(), 60);
}

TEST_F(GridZoomTest, NewItemsDuringAZoomCommitItsTargetFirst) {
    show(100, 100);
    grid->animateZoomToSize(200);
    clock.advance(0.1);
    // Read before the new items arrive, because they end the zoom this value belongs to.
    const double target = grid->zoomAnimation().toScroll;
    delegate->calls.clear();

    grid->setItems(test::copies(items));  // a rescan: same identifiers, new objects
    EXPECT_FALSE(grid->isZoomAnimating());
    EXPECT_DOUBLE_EQ(grid->thumbnailSize(), 200);
    EXPECT_EQ(grid->columns(), 4);
    EXPECT_NEAR(grid->scrollOffset(), target, 1e-9);
    // Size and scroll come before the layout here, unlike in a zoom that runs to its end: the zoom
    // is committed first, and the layout is reported with the new items.
    EXPECT_EQ(delegate->calls,
              (std::vector<std::string>{"size 200.00", "scroll " + number(target), "layout 5312.00 400.00 4"}));
    EXPECT_FALSE(grid->layoutTransition().isActive())
        << "the committed layout is where the cells stay: nothing to animate";
}

TEST_F(GridZoomTest, SelectionIsScrolledIntoViewWithAMargin) {
    show(100, 100);
    grid->setSelectedItemID("item-p40");  // row 5: 572…672
    // The cell's lower edge at 672 plus a margin of 12 has to fit into 400 points: 672 + 12 − 400
    // = 284. Going back to the first cell, its top edge at 12 less the same margin gives 0.
    EXPECT_DOUBLE_EQ(grid->scrollOffset(), 284);
    grid->setSelectedItemID("item-p0");
    EXPECT_DOUBLE_EQ(grid->scrollOffset(), 0);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"scroll 284.00", "scroll 0.00"}));

    grid->setSelectedItemID("no-such-item");
    // An unknown identifier clears the selection and does not leave the former cell selected.
    EXPECT_FALSE(grid->selectedItemID());
    grid->disableAutoScroll = true;
    grid->setSelectedItemID("item-p40");
    EXPECT_DOUBLE_EQ(grid->scrollOffset(), 0);
    // The selection still changes with automatic scrolling off; only the offset stays. The
    // comparison is with the very object that show() handed to the grid.
    EXPECT_EQ(grid->selectedItem(), items[40]);
}

}  // namespace
}  // namespace vt
