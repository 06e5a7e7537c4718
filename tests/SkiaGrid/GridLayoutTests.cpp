// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/Animation/Easing.h"
#include "SkiaGrid/Layout/GridLayout.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

TEST(GridLayout, ColumnsAndContentHeight) {
    struct Case {
        double width;
        double thumb;
        std::int64_t columns;
    };
    const Case cases[] = {
        {608, 280, 2},    // exactly two cells and their gutters
        {607.9, 280, 1},  // just below: one column, never a lone "1.99"
        {600, 280, 1},   {1000, 100, 8}, {160, 50, 2}, {0, 100, 1}, {-40, 50, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(columnsForThumb(c.width, c.thumb), c.columns) << c.width << " / " << c.thumb;

    struct Height {
        std::size_t count;
        std::int64_t columns;
        double thumb;
        double height;
    };
    const Height heights[] = {{0, 1, 280, 12}, {10, 8, 100, 236}, {16, 8, 100, 236}, {17, 8, 100, 348}, {1, 1, 50, 74}};
    for (const auto& h : heights) EXPECT_DOUBLE_EQ(contentHeightFor(h.count, h.columns, h.thumb), h.height) << h.count;
}

TEST(GridLayout, ScrollClampsToTheLastFullView) {
    struct Case {
        double scroll, content, view, clamped;
    };
    const Case cases[] = {{-5, 1000, 400, 0}, {700, 1000, 400, 600}, {300, 1000, 400, 300}, {50, 300, 400, 0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(clampScrollOffset(c.scroll, c.content, c.view), c.clamped) << c.scroll;
    EXPECT_DOUBLE_EQ(clampThumbnailSize(10), 50);
    EXPECT_DOUBLE_EQ(clampThumbnailSize(5000), 1024);
    EXPECT_DOUBLE_EQ(clampThumbnailSize(280), 280);
}

TEST(GridLayout, CellRectanglesAndHitTestWithSlop) {
    EXPECT_EQ(cellRect(4, 3, 100, 0), (GridRect{124, 124, 100, 100}));
    EXPECT_EQ(cellRect(0, 3, 100, 50), (GridRect{12, -38, 100, 100}));
    EXPECT_EQ(cellRect(7, 8, 50, 0), (GridRect{446, 12, 50, 50}));

    struct Hit {
        GridPoint point;
        double scroll;
        std::int64_t index;
    };
    // Three columns of 100-point cells, eight items: cell 4 spans x 124…224, y 124…224.
    const Hit hits[] = {
        {{119, 130}, 0, 4},   // 5 points left of cell 4 still hits it
        {{117, 50}, 0, 0},    // the left half of the gutter belongs to the cell on the left
        {{5, 50}, 0, -1},     // less than 6 from the left edge
        {{6, 50}, 0, 0},      //
        {{50, 5}, 0, -1},     // less than 6 from the top
        {{350, 50}, 0, -1},   // right of the last column
        {{130, 250}, 0, 7},   //
        {{240, 250}, 0, -1},  // an empty slot of the last row
        {{20, 20}, 112, 3},   // scrolled by a row
    };
    for (const auto& h : hits)
        EXPECT_EQ(indexAtPoint(h.point, 3, 100, h.scroll, 8), h.index) << h.point.x << "," << h.point.y;
}

TEST(GridLayout, ZoomOffsetsKeepTheAnchoredRow) {
    // Width 1000: 8 columns of 100 points become 4 of 200.
    const double scroll = anchoredZoomScroll(300, 200, 100, 8, 200, 4);
    EXPECT_NEAR(scroll, 1559.428571, 1e-6);
    // The item under the anchor is the same: its row index scales with the columns.
    EXPECT_NEAR((300 + scroll - 12) / 212, (300 + 200 - 12) / 112.0 * 2, 1e-9);

    struct Target {
        std::size_t count;
        double size;
        std::int64_t newColumns;
        double scroll, thumb;
        std::int64_t columns;
        double offset;
    };
    const Target targets[] = {
        {100, 200, 4, 200, 100, 8, 1559.428571},  // the anchored offset
        {20, 200, 4, 200, 100, 8, 672},           // but no further than the last full view
        {100, 50, 15, 0, 100, 8, 0},              // and never negative
    };
    for (const auto& t : targets)
        EXPECT_NEAR(zoomTargetOffset(t.count, t.size, t.newColumns, 400, 300, t.scroll, t.thumb, t.columns), t.offset,
                    1e-6)
            << t.count << " items to " << t.size;
}

TEST(GridLayout, VisibleRangeAndDesiredPixelSize) {
    EXPECT_EQ(visibleRange(1000, 8, 100, 0, 400), (IndexRange{0, 40}));
    EXPECT_EQ(visibleRange(1000, 8, 100, 1120, 400), (IndexRange{64, 120}));  // a row above, up to two below
    EXPECT_EQ(visibleRange(30, 8, 100, 0, 400), (IndexRange{0, 30}));

    struct Size {
        double thumb, scale;
        int pixels;
    };
    const Size sizes[] = {{150, 2, 256}, {151, 2, 512}, {280, 2, 512}, {320, 2, 512}, {321, 2, 1024},
                          {640, 2, 1024}, {641, 2, 2048}, {280, 1, 256}, {1024, 1, 1024}};
    for (const auto& s : sizes) EXPECT_EQ(desiredPixelSize(s.thumb, s.scale), s.pixels) << s.thumb << " @" << s.scale;
}

TEST(GridAnimation, EaseOutCubic) {
    const std::pair<double, double> cases[] = {{0, 0}, {1.0 / 3, 1 - 8.0 / 27}, {0.5, 0.875}, {1, 1}, {2.5, 1}};
    for (const auto& [t, eased] : cases) EXPECT_DOUBLE_EQ(easeOutCubic(t), eased) << t;
    const MediaTime start{};
    EXPECT_DOUBLE_EQ(gridAnimationProgress(start, start + std::chrono::milliseconds(150)), 0.5);
}

}  // namespace
}  // namespace vt
