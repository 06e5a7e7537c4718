// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/Kit/PalettePlacement.h"
#include "Palettes/Kit/ScreenCoordinateFlip.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace vt {
namespace {

using platform::Point;
using platform::Rect;
using platform::Size;

// A 1600 × 1000 screen with a 25-point menu bar: visible frame 0…1600 × 0…975.
const Rect visible{0, 0, 1600, 975};

// Palettes sit 12 points inside the area they are anchored to. For the top left of the window at
// (100, 100) sized 1000 × 700, x is 100 + 12 = 112 and y is 800 - 12 - 200 = 588, because the
// origin is the bottom-left corner. Centring gives x = 100 + (1000 - 300) / 2 = 450.
TEST(PalettePlacement, NewPalettesGoToTheirAnchorInsideTheVisiblePartOfTheWindow) {
    const Size palette{300, 200};
    struct Row {
        const char* what;
        PBPaletteAnchor anchor;
        std::optional<Rect> window;
        Size size;
        Point expected;
    };
    // In the oversized row the plain top-right position would be x = 500 - 12 - 700 = -212, which
    // is raised to the window's left edge at 100. Its y of -100 puts the top edge at 400, level
    // with the window's top, and lets the bottom hang out.
    const std::vector<Row> rows = {
        {"top left of the window", PBPaletteAnchor::topLeft, Rect{100, 100, 1000, 700}, palette, {112, 588}},
        {"top right of the window", PBPaletteAnchor::topRight, Rect{100, 100, 1000, 700}, palette, {788, 588}},
        {"bottom centre of the window", PBPaletteAnchor::bottomCenter, Rect{100, 100, 1000, 700}, palette, {450, 112}},
        {"no window: the whole visible frame", PBPaletteAnchor::topRight, std::nullopt, palette, {1288, 763}},
        // Only 300 points of the window are on screen: it does not anchor the palette.
        {"window mostly off screen", PBPaletteAnchor::topLeft, Rect{1300, 100, 1000, 700}, palette, {12, 763}},
        {"window too low on screen", PBPaletteAnchor::topLeft, Rect{100, -500, 1000, 750}, palette, {12, 763}},
        // The window's part above the menu bar does not count.
        {"window under the menu bar", PBPaletteAnchor::topLeft, Rect{100, 100, 1000, 950}, palette, {112, 763}},
        // Larger than the area: the left and top edges stay inside.
        {"wider and taller than the window", PBPaletteAnchor::topRight, Rect{100, 100, 400, 300}, Size{700, 500},
         {100, -100}},
        {"wider than the screen", PBPaletteAnchor::bottomCenter, std::nullopt, Size{2000, 100}, {0, 12}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(placedPaletteOrigin(row.size, row.anchor, visible, row.window), row.expected) << row.what;
}

// An empty result means the palette stays where it is, which also covers half a point of overhang.
// Otherwise the origin is limited so that the far edges fit: x to 1600 - 300 = 1300, y to 975 -
// 200 = 775. When both edges of an axis cannot fit, the left or top one wins, so a height of 1200
// gives y = 975 - 1200 = -225.
TEST(PalettePlacement, OrderingFrontPullsThePaletteFullyIntoTheVisibleFrame) {
    struct Row {
        const char* what;
        Rect frame;
        std::optional<Point> expected;
    };
    const std::vector<Row> rows = {
        {"inside: stays", Rect{100, 100, 300, 200}, std::nullopt},
        {"half a point out: stays", Rect{-0.5, 100, 300, 200}, std::nullopt},
        {"over the left edge", Rect{-40, 100, 300, 200}, Point{0, 100}},
        {"over the right edge", Rect{1500, 100, 300, 200}, Point{1300, 100}},
        {"under the menu bar", Rect{100, 900, 300, 200}, Point{100, 775}},
        {"below the bottom", Rect{100, -30, 300, 200}, Point{100, 0}},
        {"taller than the screen: top edge inside", Rect{100, 0, 300, 1200}, Point{100, -225}},
        {"wider than the screen: left edge inside", Rect{-50, 100, 1700, 200}, Point{0, 100}},
    };
    for (const Row& row : rows) EXPECT_EQ(screenClampedPaletteOrigin(row.frame, visible), row.expected) << row.what;
}

// The overhang widens three limits: x may go from -16 to 1600 + 16 - 300 = 1316, and y down to
// -16, while the top limit stays at 975 - 200 = 775. A width of 1700 would need x = 1616 - 1700 =
// -84 to satisfy the right side, but the left limit of -16 takes precedence.
TEST(PalettePlacement, AfterADragUpTo16PointsMayHangOverTheSidesAndBottomButNothingOverTheTop) {
    struct Row {
        const char* what;
        Rect frame;
        std::optional<Point> expected;
    };
    const std::vector<Row> rows = {
        {"inside: stays", Rect{100, 100, 300, 200}, std::nullopt},
        {"within the overhang on the left", Rect{-16, 100, 300, 200}, std::nullopt},
        {"off the left edge", Rect{-200, 100, 300, 200}, Point{-16, 100}},
        {"off the right edge", Rect{1500, 100, 300, 200}, Point{1316, 100}},
        {"off the bottom", Rect{100, -150, 300, 200}, Point{100, -16}},
        {"above the menu bar: top back at the top", Rect{100, 900, 300, 200}, Point{100, 775}},
        {"wider than the screen and the overhangs", Rect{300, 100, 1700, 200}, Point{-16, 100}},
        {"taller than the screen: top edge at the top", Rect{100, -400, 300, 1200}, Point{100, -225}},
    };
    for (const Row& row : rows) EXPECT_EQ(dragClampedPaletteOrigin(row.frame, visible), row.expected) << row.what;
}

TEST(PalettePlacement, TheScreenShowingMostOfAFrameWinsAndTheFirstScreenWinsATie) {
    const std::vector<PaletteScreen> screens = {
        {Rect{0, 0, 1600, 1000}, Rect{0, 0, 1600, 975}},
        {Rect{1600, 0, 1600, 1000}, Rect{1600, 0, 1600, 1000}},
    };
    // Differs from both screens' frames, so a result equal to it can come from nowhere else.
    const Rect fallback{9, 9, 9, 9};
    struct Row {
        const char* what;
        Rect frame;
        std::optional<Rect> fallback;
        std::optional<Rect> expected;
    };
    // The frames are 300 wide and the screens meet at x = 1600. Starting at 1500, a frame has 100
    // points on the first screen and 200 on the second; at 1400 it is the reverse, and at 1450
    // both show 150. The expected value is the winner's visible frame, which on the first screen
    // leaves out the menu bar.
    const std::vector<Row> rows = {
        {"mostly on the second", Rect{1500, 100, 300, 200}, fallback, screens[1].visibleFrame},
        {"mostly on the first", Rect{1400, 100, 300, 200}, fallback, screens[0].visibleFrame},
        {"equal overlap: the first in order", Rect{1450, 100, 300, 200}, fallback, screens[0].visibleFrame},
        {"on no screen: the fallback", Rect{5000, 100, 300, 200}, fallback, fallback},
        // Touching an edge shows nothing of the frame.
        {"touching the right edge of the second", Rect{3200, 100, 300, 200}, fallback, fallback},
        {"on no screen and no fallback", Rect{5000, 100, 300, 200}, std::nullopt, std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(bestVisibleFrame(row.frame, screens, row.fallback), row.expected) << row.what;
}

TEST(ScreenCoordinateFlip, TurnsTopLeftFramesIntoBottomLeftOnesAndBack) {
    // The window system's primary screen at (0, 0), 1600 × 1000; a second screen to its right
    // whose top is 200 lower.
    const ScreenCoordinateFlip flip(Rect{0, 0, 1600, 1000});
    EXPECT_EQ(flip.toBottomLeft(Rect{0, 0, 1600, 1000}), (Rect{0, 0, 1600, 1000}));
    // A rectangle's origin moves from its top-left to its bottom-left corner, so its height
    // counts: y = 1000 - 50 - 300 = 650.
    EXPECT_EQ(flip.toBottomLeft(Rect{100, 50, 200, 300}), (Rect{100, 650, 200, 300}));
    // The second screen reaches below the primary one, hence a negative y: 1000 - 200 - 1024 =
    // -224.
    EXPECT_EQ(flip.toBottomLeft(Rect{1600, 200, 1280, 1024}), (Rect{1600, -224, 1280, 1024}));
    EXPECT_EQ(flip.toTopLeft(Rect{100, 650, 200, 300}), (Rect{100, 50, 200, 300}));
    // A point has no height to subtract: y = 1000 - 0.
    EXPECT_EQ(flip.toBottomLeft(Point{10, 0}), (Point{10, 1000}));
    EXPECT_EQ(flip.toTopLeft(Point{10, 1000}), (Point{10, 0}));

    // A primary screen that does not start at the window system's origin still becomes the
    // origin of the placement space.
    const ScreenCoordinateFlip shifted(Rect{-1280, 100, 1600, 1000});
    EXPECT_EQ(shifted.toBottomLeft(Rect{-1280, 100, 1600, 1000}), (Rect{0, 0, 1600, 1000}));
    // On the way the rectangle becomes (280, 740, 50, 60): x is -1000 + 1280, and y is 1000 - (300
    // - 100) - 60.
    EXPECT_EQ(shifted.toTopLeft(shifted.toBottomLeft(Rect{-1000, 300, 50, 60})), (Rect{-1000, 300, 50, 60}));
}

}  // namespace
}  // namespace vt
