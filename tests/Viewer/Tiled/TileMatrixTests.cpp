// SPDX-License-Identifier: GPL-3.0-or-later
#include "TiledTestSupport.h"
#include "Viewer/Tiled/TileMatrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace vt {
namespace {

// Compares tile matrices and level-to-full-size rectangles with values worked out by hand. The
// matrices are read as at(row, column), with the offset in column 3, and take their rectangle in
// level 0 pixels; rectInFullSizePixels supplies such rectangles for tiles of smaller levels.
TEST(TileMatrix, PlacesATileOfLevelZero) {
    const ImageDocument document = test::documentWithLevels({{0, 1024, 1024, false}});
    const Matrix4 m = tileMatrix({0, 0, 256, 256}, document, ImageTransform{}, {1024, 1024});
    // The width of 256 pixels in a 1024-point viewport that is 2 clip units wide: 256 x 2 / 1024 =
    // 0.5.
    EXPECT_FLOAT_EQ(m.at(0, 0), 0.5f);   // sx
    EXPECT_FLOAT_EQ(m.at(1, 1), -0.5f);  // sy
    EXPECT_FLOAT_EQ(m.at(0, 3), -1.0f);  // X
    EXPECT_FLOAT_EQ(m.at(1, 3), -1.0f);  // Y
    EXPECT_FLOAT_EQ(m.at(2, 2), 1.0f);
    EXPECT_FLOAT_EQ(m.at(3, 3), 1.0f);
    EXPECT_FLOAT_EQ(m.at(0, 1), 0.0f);
    EXPECT_FLOAT_EQ(m.at(1, 0), 0.0f);
}

TEST(TileMatrix, TranslationScaleAndRotation) {
    const ImageDocument document = test::documentWithLevels({{0, 1000, 800, false}});
    ImageTransform transform;
    transform.scale = 0.5f;
    transform.translation = {100, 40};
    transform.rotation = float(std::numbers::pi / 2);
    const Matrix4 m = tileMatrix({500, 400, 100, 50}, document, transform, {1000, 500});
    // The tile's origin is the centre of level 0, so rotation leaves it in place.
    EXPECT_NEAR(m.at(0, 3), 2.0 / 1000 * 100, 1e-6);
    EXPECT_NEAR(m.at(1, 3), -2.0 / 500 * 40, 1e-6);
    // Both sizes come to 0.1 in magnitude: 100 x 2 / 1000 x 0.5 and 50 x 2 / 500 x 0.5, with sy
    // negative.
    const double sx = 100 * 2.0 / 1000 * 0.5, sy = -50 * 2.0 / 500 * 0.5;
    // A quarter turn: quad x runs along clip y, quad y against clip x.
    EXPECT_NEAR(m.at(0, 0), 0, 1e-6);
    EXPECT_NEAR(m.at(1, 0), sx, 1e-6);
    EXPECT_NEAR(m.at(0, 1), -sy, 1e-6);
    EXPECT_NEAR(m.at(1, 1), 0, 1e-6);
}

TEST(TileMatrix, TilesOfSmallerLevelsAreMeasuredInLevelZeroPixels) {
    const ImageDocument document = test::documentWithLevels(test::halvingLevels(4000, 3000, 4));
    // Level 3 is an eighth of the size, so 256 becomes 2048 and 244 becomes 1952, ending exactly
    // at 4000.
    EXPECT_EQ(rectInFullSizePixels({256, 0, 244, 256}, document, 3), (TileRect{2048, 0, 1952, 2048}));
    EXPECT_EQ(rectInFullSizePixels({256, 0, 244, 256}, document, 0), (TileRect{256, 0, 244, 256}));
    // The document has no level 9, and the rectangle comes back unchanged.
    EXPECT_EQ(rectInFullSizePixels({256, 0, 244, 256}, document, 9), (TileRect{256, 0, 244, 256}));
}

}  // namespace
}  // namespace vt
