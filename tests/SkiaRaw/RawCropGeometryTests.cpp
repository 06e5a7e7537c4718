// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Input/RawCropGeometry.h"
#include "SkiaRaw/Input/RawToolState.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vt {
namespace {

// Checks the arithmetic behind the crop and straighten tools and the small state machines that
// choose the active tool. Crops are fractions of the image from 0 to 1, while pointer positions
// and rectangles are in view points, so the drag cases convert through this frame. With it, 100
// points across are 0.1 of the width and 50 points down are 0.1 of the height.
const PBRawRect kFrame{100, 100, 1100, 600};  // 1000 × 500 points

TEST(RawCropGeometry, InvalidCropsBecomeTheFullFrame) {
    // A width of 0.0005 is too small and a left edge beyond the right one is inverted; both reset
    // the whole crop. Values merely outside 0 to 1 are clamped instead.
    EXPECT_EQ(pbSanitizedCrop(0.2f, 0.2f, 0.2005f, 0.9f), NormalizedCrop{});
    EXPECT_EQ(pbSanitizedCrop(0.8f, 0.1f, 0.2f, 0.9f), NormalizedCrop{});
    EXPECT_EQ(pbSanitizedCrop(-1, 0.1f, 0.5f, 2), (NormalizedCrop{0, 0.1f, 0.5f, 1}));
}

TEST(RawCropGeometry, HandlesAreFoundInTableOrder) {
    const PBRawRect r{100, 100, 300, 200};
    // Handles run clockwise from the top-left corner, 0 to 7; 8 is the inside and 9 is a miss.
    EXPECT_EQ(pbCropHandleAtPoint(105, 95, r), 0);
    EXPECT_EQ(pbCropHandleAtPoint(200, 110, r), 1);
    EXPECT_EQ(pbCropHandleAtPoint(300, 150, r), 3);
    EXPECT_EQ(pbCropHandleAtPoint(110, 205, r), 6);
    EXPECT_EQ(pbCropHandleAtPoint(180, 160, r), 8);
    EXPECT_EQ(pbCropHandleAtPoint(400, 160, r), 9);
    // A tiny rectangle: a point near a corner and an edge midpoint picks the corner.
    EXPECT_EQ(pbCropHandleAtPoint(105, 100, {100, 100, 110, 110}), 0);
}

TEST(RawCropGeometry, DragsStopAtTheMinimumSizeAndTheFrame) {
    const NormalizedCrop start{0.2f, 0.2f, 0.6f, 0.8f};
    // The left edge dragged past the right edge stops 0.05 to its left.
    const NormalizedCrop left = pbCropDragTo(7, 1000, 300, 300, 300, start, kFrame);
    // The fixed right edge at 0.6 less the minimum 0.05 gives 0.55.
    EXPECT_NEAR(left.left, 0.55f, 1e-6);
    EXPECT_FLOAT_EQ(left.right, 0.6f);
    // Moving the whole rectangle past the frame stops flush and keeps its size.
    const NormalizedCrop moved = pbCropDragTo(8, 2000, -500, 300, 300, start, kFrame);
    // The pointer travels 1.7 frame widths right and 1.6 heights up, but the 0.4 by 0.6 crop can
    // only slide to the top-right corner.
    EXPECT_NEAR(moved.right, 1, 1e-6);
    EXPECT_NEAR(moved.right - moved.left, 0.4f, 1e-6);
    EXPECT_FLOAT_EQ(moved.top, 0);
    EXPECT_NEAR(moved.bottom, 0.6f, 1e-6);
    // The bottom-right corner follows the pointer.
    const NormalizedCrop corner = pbCropDragTo(4, 600, 350, 0, 0, start, kFrame);
    // (600 - 100) / 1000 and (350 - 100) / 500 are both 0.5.
    EXPECT_FLOAT_EQ(corner.right, 0.5f);
    EXPECT_FLOAT_EQ(corner.bottom, 0.5f);
    EXPECT_EQ(pbCropDragTo(9, 600, 350, 0, 0, start, kFrame), start);
    // A frame half a point wide cannot turn points into fractions sensibly, so the crop comes back
    // unchanged.
    EXPECT_EQ(pbCropDragTo(4, 600, 350, 0, 0, start, {0, 0, 0.5f, 10}), start);
}

TEST(RawCropGeometry, LineCorrectionsLevelOrPlumb) {
    // The line turns to the nearest axis, whichever way it was drawn: 60 degrees goes up by 30 to
    // vertical, and -150 goes back by 30 to -180, which is horizontal.
    const struct {
        double degrees, correction;
    } cases[] = {{30, -30}, {60, 30}, {-80, -10}, {0, 0}, {180, 0}, {-150, -30}};
    for (const auto& c : cases) {
        const double r = c.degrees * M_PI / 180;
        EXPECT_NEAR(pbStraightenCorrection(100 * std::cos(r), 100 * std::sin(r)), c.correction, 1e-9) << c.degrees;
    }
}

TEST(RawCropGeometry, RotationWrapsAndStopsAt45) {
    // 170 less -170 is 340 degrees, which wraps to the short way round, -20.
    EXPECT_NEAR(pbCropRotationDelta(170, -170, 0), -20, 1e-9);
    // The third argument is the rotation already applied: starting from 10, only 35 more fit below
    // the limit of 45.
    EXPECT_NEAR(pbCropRotationDelta(60, 0, 10), 35, 1e-9);
    EXPECT_NEAR(pbCropRotationDelta(-90, 0, 0), -45, 1e-9);
}

TEST(RawToolState, ToolsAndTheSpaceBar) {
    RawToolState t;
    EXPECT_EQ(t.activeToolID(), "pan");
    EXPECT_FALSE(t.zoomToolOwnsPreview());
    // The held Z key overrides the current tool without replacing it.
    t.zKeyDown = true;
    EXPECT_EQ(t.activeToolID(), "zoom");
    EXPECT_TRUE(t.zoomToolOwnsPreview());
    t.zKeyDown = false;
    t.cropMode = true;
    EXPECT_EQ(t.activeToolID(), "crop");

    ToolChangeNotifier n;
    // The notifier returns an ID only when it differs from the last one it was given, and nothing
    // otherwise.
    EXPECT_EQ(n.changed("pan"), "pan");
    EXPECT_FALSE(n.changed("pan"));
    EXPECT_EQ(n.changed("crop"), "crop");

    SpaceBarGesture space;
    EXPECT_TRUE(space.press(false));
    // X11 key repeat: release and press pairs flagged as repeats change nothing.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(space.release(true), SpaceBarGesture::Release::ignored);
        EXPECT_FALSE(space.press(true));
    }
    EXPECT_TRUE(space.held());
    EXPECT_EQ(space.release(false), SpaceBarGesture::Release::tapped);
    space.press(false);
    // A pan during the press changes the outcome of the release from tapped to held.
    space.panStarted();
    EXPECT_EQ(space.release(false), SpaceBarGesture::Release::held);
    // No press is open any more, so a second release has nothing to end.
    EXPECT_EQ(space.release(false), SpaceBarGesture::Release::ignored);
}

}  // namespace
}  // namespace vt
