// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/Kit/PaletteGripDrag.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vt {
namespace {

using platform::Point;
using platform::Rect;
using platform::Size;

// Tests resizing a palette by a grip in two steps: the press turns the frame and mouse point into
// an anchor, and later mouse points are resolved against that anchor. The anchor holds the top and
// left edges and the distances from the mouse to the bottom and right edges. Coordinates grow
// upwards, so dragging down lowers the origin and increases the height.
TEST(PaletteGripDrag, ThePressRecordsTheFixedEdgesAndTheGrabOffsets) {
    const PaletteGripAnchor a = paletteGripAnchor(Rect{100, 200, 300, 400}, Point{395, 205});
    // The top edge is 200 + 400 = 600. The offsets are mouse minus edge: 205 - 200 = 5 and 395 -
    // 400 = -5.
    EXPECT_EQ(a.fixedTop, 600);
    EXPECT_EQ(a.grabOffsetToBottom, 5);
    EXPECT_EQ(a.fixedLeft, 100);
    EXPECT_EQ(a.grabOffsetToRight, -5);
}

TEST(PaletteGripDrag, TheLeftAndTopEdgesStayAndTheSizeStaysWithinItsBounds) {
    // A palette of 300 × 400 at (100, 200), grabbed 5 points inside its bottom-right corner.
    const Rect frame{100, 200, 300, 400};
    const Point press{395, 205};
    // Taken once at the press and shared by all rows. For the mouse at (495, 105) the right edge
    // is 495 + 5 = 500 and the bottom 105 - 5 = 100, giving 400 × 500.
    const PaletteGripAnchor anchor = paletteGripAnchor(frame, press);
    const Rect screen{0, 0, 1600, 975};
    struct Row {
        const char* what;
        PBPaletteResize axes;
        Point mouse;
        Size minimum;
        std::optional<Rect> screen;
        std::optional<Rect> expected;
    };
    const std::vector<Row> rows = {
        {"both: bigger", PBPaletteResize::both, {495, 105}, {}, screen, Rect{100, 100, 400, 500}},
        {"horizontal: the height never changes", PBPaletteResize::horizontal, {495, 105}, {}, screen,
         Rect{100, 200, 400, 400}},
        {"vertical: the width never changes", PBPaletteResize::vertical, {495, 105}, {}, screen,
         Rect{100, 100, 300, 500}},
        {"no move: nothing", PBPaletteResize::both, press, {}, screen, std::nullopt},
        {"half a point: nothing", PBPaletteResize::both, {395.4, 205}, {}, screen, std::nullopt},
        {"never below 120 even with a smaller minimum", PBPaletteResize::both, {150, 590}, Size{50, 50}, screen,
         Rect{100, 480, 120, 120}},
        {"a larger minimum wins", PBPaletteResize::both, {150, 590}, Size{200, 250}, screen,
         Rect{100, 350, 200, 250}},
        {"stops 8 above the bottom of the visible frame", PBPaletteResize::vertical, {395, -300}, {}, screen,
         Rect{100, 8, 300, 592}},
        {"stops 8 before the right of the visible frame", PBPaletteResize::horizontal, {2000, 205}, {}, screen,
         Rect{100, 200, 1492, 400}},
        {"without a screen: at most 4000", PBPaletteResize::both, {9000, -9000}, {}, std::nullopt,
         Rect{100, -3400, 4000, 4000}},
    };
    // An empty result means that the frame need not change. The current frame supplies the values
    // along an axis that is not resized.
    for (const Row& row : rows)
        EXPECT_EQ(paletteGripResizedFrame(anchor, row.axes, frame, row.mouse, row.minimum, row.screen), row.expected)
            << row.what;
}

}  // namespace
}  // namespace vt
