// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Input/RawCamera.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vt {
namespace {

// A preview 800 × 600 points wide; an image of 1000 × 750 px fits at scale 0.768.
const PBRawRect kPreview{0, 0, 800, 600};

// The result tells whether anything changed. 12 · 2 = 24 is held at 16 and 0.6 · 0.5 = 0.3 at 0.5,
// both real changes. A factor of 1, NaN or an image without size returns false.
TEST(RawCamera, ZoomStaysWithinItsRangeAndKeepsTheAnchoredPoint) {
    RawCamera c;
    c.zoom = 12;
    EXPECT_TRUE(c.zoomBy(2, 400, 300, kPreview, 1000, 750));
    EXPECT_FLOAT_EQ(c.zoom, 16);
    c.zoom = 0.6f;
    EXPECT_TRUE(c.zoomBy(0.5f, 400, 300, kPreview, 1000, 750));
    EXPECT_FLOAT_EQ(c.zoom, 0.5f);
    EXPECT_FALSE(c.zoomBy(1, 400, 300, kPreview, 1000, 750));
    EXPECT_FALSE(c.zoomBy(NAN, 400, 300, kPreview, 1000, 750));
    EXPECT_FALSE(c.zoomBy(2, 400, 300, kPreview, 0, 0)) << "nothing displayed";

    RawCamera anchored;
    // The anchor is 100 points right of the centre at 400. Doubling would carry the image point
    // under it to 200, so the pan has to take back 100. Vertically the anchor is at the centre and
    // nothing moves.
    ASSERT_TRUE(anchored.zoomBy(2, 500, 300, kPreview, 1000, 750));
    EXPECT_FLOAT_EQ(anchored.panX, -100);
    EXPECT_FLOAT_EQ(anchored.panY, 0);
}

TEST(RawCamera, PanKeepsAQuarterOverlapping) {
    // 1000 px at fit 0.768 and zoom 1000/768 is 1000 points on screen: limit 0.5·1800 − 200.
    RawCamera large;
    // The limit is half the sum of the preview's and the image's width, less a quarter of the
    // narrower one: 900 − 200 = 700 here, and 600 − 100 = 500 for the small image below.
    large.zoom = static_cast<float>(1000.0 / (RawCamera::fitScale(kPreview, 1000, 750) * 1000));
    EXPECT_TRUE(large.panBy(5000, 0, kPreview, 1000, 750));
    EXPECT_NEAR(large.panX, 700, 0.01);
    // 400 points on screen: limit 0.5·1200 − 100.
    RawCamera small;
    small.zoom = static_cast<float>(400.0 / (RawCamera::fitScale(kPreview, 1000, 750) * 1000));
    small.panBy(-5000, 0, kPreview, 1000, 750);
    EXPECT_NEAR(small.panX, -500, 0.01);
    EXPECT_FALSE(small.panBy(0, 0, kPreview, 1000, 750));
    // Without an image the pan moves unclamped.
    RawCamera none;
    EXPECT_TRUE(none.panBy(5000, 0, kPreview, 0, 0));
    EXPECT_FLOAT_EQ(none.panX, 5000);
    // NaN passes through ordinary comparisons, so the clamp has to deal with it separately and
    // puts the pan back to 0.
    none.panX = NAN;
    none.clampPan(kPreview, 1000, 750);
    EXPECT_FLOAT_EQ(none.panX, 0);
}

TEST(RawCamera, ScrubZoomsByHorizontalMovementAboutThePress) {
    RawCamera c;
    c.beginScrub(500, 300, kPreview);
    // The zoom is multiplied by e to the power of dx / 100, so 100 · ln 2, about 69.3 points,
    // doubles it. At 300, 200 points left of the press, e^−2 = 0.135 is held at the lower limit of
    // 0.5.
    c.scrubTo(500 + 100 * std::log(2.0), kPreview, 1000, 750);
    EXPECT_NEAR(c.zoom, 2, 1e-4);
    // The image point under the press stays there: 100 points right of centre at zoom 1.
    EXPECT_NEAR(c.panX, -100, 1e-3);
    c.scrubTo(300, kPreview, 1000, 750);
    EXPECT_FLOAT_EQ(c.zoom, 0.5f);
}

TEST(RawCamera, AnimationEasesGeometricallyAndLandsOnTheTarget) {
    RawCamera c;
    c.zoom = 4;
    c.panX = 120;
    c.animateTo(1, 0, 0, 10.0);
    // 0.14 s is the middle of a 0.28 s run. The cubic ease-out gives 1 − 0.5³ = 0.875, so the zoom
    // is 4 · 0.25^0.875, about 1.19, and the pan is 120 · 0.125 = 15.
    ASSERT_TRUE(c.tick(10.14));
    const double e = 1 - std::pow(0.5, 3);
    EXPECT_NEAR(c.zoom, 4 * std::pow(0.25, e), 1e-4);
    EXPECT_NEAR(c.panX, 120 * (1 - e), 1e-3);
    EXPECT_TRUE(c.animating());
    // A tick past the end sets the target values themselves, which is why they are compared
    // exactly. It still returns true, as this last step changed the view; the next one returns
    // false.
    ASSERT_TRUE(c.tick(10.5));
    EXPECT_FALSE(c.animating());
    EXPECT_EQ(c.zoom, 1);
    EXPECT_EQ(c.panX, 0);
    EXPECT_FALSE(c.tick(11));
}

TEST(RawCamera, ClickZoomShowsOnePixelPerPoint) {
    RawCamera c;
    // The factor undoes the fit scale: 1 / 0.768 is about 1.302. A width of 0 as the last argument
    // gives 0, which is no usable zoom factor and has to be checked by the caller.
    const double f = c.clickZoomInFactor(kPreview, 1000, 750, 1000);
    EXPECT_NEAR(f * RawCamera::fitScale(kPreview, 1000, 750), 1, 1e-6);
    EXPECT_EQ(c.clickZoomInFactor(kPreview, 1000, 750, 0), 0);
}

}  // namespace
}  // namespace vt
