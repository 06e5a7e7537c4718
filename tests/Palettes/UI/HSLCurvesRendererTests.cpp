// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/UI/ZUVEHSLCurvesSkiaRenderer.h"
#include "support/UITestApplication.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

using Input = ZUVEHSLCurvesSkiaRenderer::Input;

// Renders curves to images without a window and checks them by sampling pixels or comparing whole
// pictures. Tests start from this plain input and change just the fields they are about. At 256 ×
// 64 and scale 1 an image pixel is one point, and the single 0.5 sample gives a level line at y =
// 32.
Input plain(int mode) {
    Input in;
    in.mode = mode;
    in.size = QSizeF(256, 64);
    in.scale = 1;
    in.curveSamples = {0.5};
    return in;
}

TEST(ZUVEHSLCurvesSkiaRenderer, SizeScaleAndBackdrop) {
    Input tiny = plain(0);
    // Zero size and zero scale are both replaced: the size by one point each way, the scale by 2.
    tiny.size = QSizeF(0, 0);
    tiny.scale = 0;
    const QImage small = ZUVEHSLCurvesSkiaRenderer::curve(tiny);
    EXPECT_EQ(small.size(), QSize(2, 2)) << "one point square at scale 2";

    // Hue modes start red at the left; the others are grey. The backdrop is drawn at half
    // opacity over a transparent picture.
    const QImage hue = ZUVEHSLCurvesSkiaRenderer::curve(plain(0));
    ASSERT_EQ(hue.size(), QSize(256, 64));
    const QColor red = hue.pixelColor(3, 3);
    EXPECT_NEAR(red.alpha(), 128, 2);
    EXPECT_GT(red.red(), 150);
    EXPECT_LT(red.green(), 60);
    EXPECT_LT(red.blue(), 60);
    // 170 / 256 is about 0.66. Row 3 is well above the level line, so only the backdrop is
    // sampled.
    const QColor blue = hue.pixelColor(170, 3);  // hue 2/3
    EXPECT_GT(blue.blue(), blue.red());
    const QColor grey = ZUVEHSLCurvesSkiaRenderer::curve(plain(4)).pixelColor(100, 3);
    EXPECT_EQ(grey.red(), grey.green());
    EXPECT_EQ(grey.green(), grey.blue());
}

TEST(ZUVEHSLCurvesSkiaRenderer, CurvePointsAndHistograms) {
    const QImage level = ZUVEHSLCurvesSkiaRenderer::curve(plain(3));
    EXPECT_GT(level.pixelColor(100, 32).alpha(), 200) << "one sample draws the level line at half height";
    // 12 rows above the line there is only the half-opaque backdrop, with alpha near 128.
    EXPECT_LT(level.pixelColor(100, 20).alpha(), 160);

    Input points = plain(3);
    points.pointsX = {0.25, 0.75};
    points.pointsY = {0.25, 0.25};
    points.selectedIndex = 0;
    QImage image = ZUVEHSLCurvesSkiaRenderer::curve(points);
    // x = 0.25 × 256 = 64, and y counts upwards, so 0.25 lies at (1 - 0.25) × 64 = 48.
    EXPECT_EQ(image.pixelColor(64, 48), QColor(255, 255, 255)) << "the selected point is white";
    EXPECT_EQ(image.pixelColor(192, 48), QColor(0x28, 0x28, 0x2b));
    // There are two points, so index 3 is out of range and must select none.
    points.selectedIndex = 3;
    image = ZUVEHSLCurvesSkiaRenderer::curve(points);
    EXPECT_EQ(image.pixelColor(64, 48), QColor(0x28, 0x28, 0x2b)) << "no point is selected";

    // One value draws no histogram; more than 256 use the first 256.
    const std::vector<std::uint32_t> one{50};
    Input withOne = plain(3);
    // The input holds only a pointer, so the vector must live until the drawing is done.
    withOne.histogram = &one;
    EXPECT_EQ(ZUVEHSLCurvesSkiaRenderer::curve(withOne), level);
    std::vector<std::uint32_t> many(300, 10);
    many[40] = 100;
    // If these counted, the peak of 100 at index 40 would shrink to a tenth of the scale.
    for (std::size_t k = 256; k < 300; ++k) many[k] = 1000;  // would change the scale
    const std::vector<std::uint32_t> first(many.begin(), many.begin() + 256);
    Input a = plain(3), b = plain(3);
    a.histogram = &many;
    b.histogram = &first;
    const QImage drawn = ZUVEHSLCurvesSkiaRenderer::curve(a);
    EXPECT_EQ(drawn, ZUVEHSLCurvesSkiaRenderer::curve(b));
    // Without this check, the comparison above would also pass if neither histogram were drawn.
    EXPECT_NE(drawn, level);
    // The peak reaches 90 % of the height: its top is near y = 6.4.
    EXPECT_GT(drawn.pixelColor(40, 10).alpha(), level.pixelColor(40, 10).alpha());
}

}  // namespace
}  // namespace vt
