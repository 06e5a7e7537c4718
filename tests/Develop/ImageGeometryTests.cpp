// SPDX-License-Identifier: GPL-3.0-or-later
// Orientation, straighten, crop and downscale ahead of a develop.
#include "Develop/Core/Matrix3.h"
#include "Develop/Geometry/ImageGeometry.h"
#include "Develop/Runners/RawDevelopInput.h"
#include "DevelopTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <tuple>
#include <vector>

namespace vt {
namespace {

// Checks EXIF orientation, downscaling, straightening and cropping of textures. The synthetic
// sources hold their own coordinates, a linear ramp, a constant colour or seeded noise, so an
// expected output pixel can be worked out from its position and read back through pixel(). Calls
// that have nothing to change are expected to hand back the same texture, with one exception: the
// direct float RGB downscale has no texture to return and gives null.
std::array<float, 4> pixel(const TextureRef& t, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * t->width() + x) * 4;
    if (t->format() == PixelFormat::rgba32f) {
        const float* p = t->pixels<float>() + i;
        return {p[0], p[1], p[2], p[3]};
    }
    // Whatever is not rgba32f is read as four halves per pixel, so an rgba8 texture must not be
    // passed here.
    const std::uint16_t* p = t->pixels<std::uint16_t>() + i;
    return {halfToFloat(p[0]), halfToFloat(p[1]), halfToFloat(p[2]), halfToFloat(p[3])};
}

// Pixel (x, y) holds (x, y, 0, 1): each output pixel names its source pixel.
TextureRef coordinateImage(int w, int h, PixelFormat format = PixelFormat::rgba16f) {
    // Half holds whole numbers exactly up to 2048, so for the sizes used here the coordinates can
    // be compared with ==.
    return test::makeTexture(w, h, format, [](int x, int y) { return std::array<float, 4>{float(x), float(y), 0, 1}; });
}

TEST(ImageGeometryTest, ExifOrientationPutsCornersWhereExifSays) {
    const TextureRef image = coordinateImage(4, 2);
    struct Case {
        int orientation;
        int width, height;
        int topLeftX, topLeftY;    // where source (0, 0) lands
        int topRightX, topRightY;  // where source (3, 0) lands
    };
    // Orientation 6 turns the 4×2 source a quarter clockwise into 2×4: source (0, 0) lands at the
    // top right, (1, 0), and source (3, 0) at the bottom right, (1, 3). Two corners are enough to
    // tell a turn from a mirror image.
    const Case cases[] = {
        {2, 4, 2, 3, 0, 0, 0}, {3, 4, 2, 3, 1, 0, 1}, {4, 4, 2, 0, 1, 3, 1}, {5, 2, 4, 0, 0, 0, 3},
        {6, 2, 4, 1, 0, 1, 3}, {7, 2, 4, 1, 3, 1, 0}, {8, 2, 4, 0, 3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        const TextureRef out = pbApplyExifOrientation(image, c.orientation);
        ASSERT_EQ(out->width(), c.width);
        ASSERT_EQ(out->height(), c.height);
        EXPECT_EQ(out->format(), PixelFormat::rgba16f);
        EXPECT_EQ(pixel(out, c.topLeftX, c.topLeftY), (std::array<float, 4>{0, 0, 0, 1}));
        EXPECT_EQ(pixel(out, c.topRightX, c.topRightY), (std::array<float, 4>{3, 0, 0, 1}));
    }
    // 1 is upright, and 0 and 9 lie outside the EXIF range of 1 to 8. The comparison is with the
    // very texture passed in, not with a copy's pixels.
    for (const int same : {0, 1, 9}) EXPECT_EQ(pbApplyExifOrientation(image, same), image);
    EXPECT_EQ(pbApplyExifOrientation(nullptr, 6), nullptr);
}

TEST(ImageGeometryTest, DownscaleRoundsTheShortSideAndNeverEnlarges) {
    auto big = CPUTexture::make(6000, 4000, PixelFormat::rgba8);
    for (std::size_t i = 0; i < std::size_t{6000} * 4000; ++i) {
        std::memcpy(big->data() + i * 4, "\x33\x66\x99\xff", 4);
    }
    const TextureRef small = pbDownscaleToLongEdge(big, 256);
    ASSERT_EQ(small->width(), 256);
    // 4000 · 256 / 6000 = 170.67, which truncation would make 170.
    ASSERT_EQ(small->height(), 171);
    EXPECT_EQ(small->format(), PixelFormat::rgba16f);
    const auto p = pixel(small, 100, 100);
    EXPECT_NEAR(p[0], 51 / 255.0, 1e-3);
    EXPECT_NEAR(p[2], 153 / 255.0, 1e-3);
    const TextureRef bigRef = big;
    EXPECT_EQ(pbDownscaleToLongEdge(bigRef, 6000), bigRef);
    EXPECT_EQ(pbDownscaleToLongEdge(bigRef, 7000), bigRef);
    // A thin strip keeps at least one row.
    const TextureRef strip = coordinateImage(1000, 1);
    EXPECT_EQ(pbDownscaleToLongEdge(strip, 10)->height(), 1);
}

TEST(ImageGeometryTest, DownscaleFromFloatRgbIsTheDownscaleOfTheHalfImage) {
    // Values across the half range, negatives, tiny and beyond-half ones, sizes where taps
    // clamp at the edges and where consecutive rows share or skip source rows.
    std::uint32_t noise = 5;
    for (const auto& [w, h, longEdge] : {std::tuple{301, 203, 128.0f}, std::tuple{300, 200, 299.0f},
                                         std::tuple{1000, 3, 10.0f}, std::tuple{7, 300, 33.0f}}) {
        SCOPED_TRACE(::testing::Message() << w << "x" << h << " to " << longEdge);
        std::vector<float> rgb(std::size_t(w) * h * 3);
        for (float& v : rgb) {
            noise = noise * 1664525u + 1013904223u;
            const std::uint32_t pick = noise & 0xFF;
            // The low byte picks the two special values: 1e-6 is subnormal in half and 70000 lies
            // beyond its maximum of 65504. The upper 24 bits otherwise give a value from -0.2 up
            // to about 2.8.
            v = pick == 3 ? 1e-6f : pick == 4 ? 70000.0f : float(noise >> 8) / float(1 << 24) * 3.0f - 0.2f;
        }
        RawBridgeImage raw{};
        raw.width = w;
        raw.height = h;
        raw.channels = 3;
        raw.pixels = rgb.data();
        const TextureRef twoSteps = pbDownscaleToLongEdge(pbRawImageToSkImage(&raw), longEdge);
        const TextureRef direct = pbDownscaleRgbFloatToLongEdge(rgb.data(), w, h, longEdge);
        ASSERT_TRUE(direct);
        ASSERT_EQ(direct->width(), twoSteps->width());
        ASSERT_EQ(direct->height(), twoSteps->height());
        // Eight bytes per pixel are four halves; comparing bytes demands identical rounding, which
        // a tolerance would hide.
        EXPECT_EQ(std::memcmp(direct->data(), twoSteps->data(), std::size_t(direct->width()) * direct->height() * 8), 0);
    }
    const float grey[3] = {0.5f, 0.5f, 0.5f};
    EXPECT_EQ(pbDownscaleRgbFloatToLongEdge(grey, 1, 1, 1.0f), nullptr);  // nothing to downscale
}

TEST(ImageGeometryTest, StraightenRotatesAboutTheCentreAndFillsEveryCorner) {
    const int w = 300, h = 200;
    // A linear ramp: Mitchell sampling reproduces it exactly away from the edges.
    const TextureRef image = test::makeTexture(w, h, PixelFormat::rgba32f, [](int x, int y) {
        return std::array<float, 4>{(x + 0.5f) / 300.0f, (y + 0.5f) / 200.0f, 0.5f, 1.0f};
    });
    EXPECT_EQ(pbStraightenImage(image, 0.04f), image);
    EXPECT_EQ(pbStraightenImage(image, -0.049f), image);

    const TextureRef out = pbStraightenImage(image, -10.0f);
    ASSERT_EQ(out->width(), w);
    ASSERT_EQ(out->height(), h);
    const double a = 10.0 * M_PI / 180.0;
    // The least zoom that leaves no empty corner of the 3:2 frame: the turned frame's extent is
    // compared with the width and with the height. At 10° these give about 1.10 and 1.25, and the
    // larger one has to win.
    const double s = std::max((3 * std::cos(a) + 2 * std::sin(a)) / 3, (3 * std::sin(a) + 2 * std::cos(a)) / 2);
    // The drawing transform as the canvas composes it; each pixel shows its inverse image.
    const float t = static_cast<float>(-a);
    const Matrix3 rotate{{std::cos(t), -std::sin(t), 0, std::sin(t), std::cos(t), 0, 0, 0, 1}};
    // Applied right to left: centre to the origin, scale, rotate, move back. y points down, so the
    // negative angle turns the picture counter-clockwise.
    const Matrix3 forward = Matrix3::translate(w / 2.0f, h / 2.0f) * rotate *
                            Matrix3::scale(float(s), float(s)) * Matrix3::translate(-w / 2.0f, -h / 2.0f);
    const Matrix3 inverse = *forward.inverted();
    for (const auto& [x, y] : {std::pair{150, 100}, std::pair{40, 30}, std::pair{260, 170}, std::pair{0, 0}, std::pair{299, 199}}) {
        SCOPED_TRACE(::testing::Message() << x << "," << y);
        const float px = x + 0.5f, py = y + 0.5f;
        const float sx = inverse.m[0] * px + inverse.m[1] * py + inverse.m[2];
        const float sy = inverse.m[3] * px + inverse.m[4] * py + inverse.m[5];
        const auto p = pixel(out, x, y);
        EXPECT_NEAR(p[0], sx / 300.0f, 2e-3);
        EXPECT_NEAR(p[1], sy / 200.0f, 2e-3);
        EXPECT_EQ(p[3], 1.0f);  // no empty corner
    }
    // Counter-clockwise: the source's right half rises to the top of the frame and its lower
    // half comes round to the right.
    EXPECT_GT(pixel(out, 150, 40)[0], pixel(out, 150, 160)[0]);
    EXPECT_GT(pixel(out, 280, 100)[1], (100 + 0.5f) / 200.0f);
}

TEST(ImageGeometryTest, CropTakesTheRoundedRectangleOrNothing) {
    const TextureRef image = coordinateImage(8, 4, PixelFormat::rgba32f);
    struct Same { float l, t, r, b; };
    // In turn: edges within 0.0004 of the full frame, zero width, left beyond right, and a
    // rectangle that overshoots the frame on each side.
    for (const Same& c : {Same{0.0004f, 0, 1, 0.9996f}, Same{0.5f, 0.5f, 0.5f, 0.9f}, Same{0.6f, 0, 0.4f, 1},
                          Same{-0.2f, -1, 1.5f, 2}}) {
        EXPECT_EQ(pbCropImageNormalized(image, c.l, c.t, c.r, c.b), image);
    }
    // 0.3125·8 = 2.5 rounds away from zero to 3; the format is kept.
    const TextureRef crop = pbCropImageNormalized(image, 0.3125f, 0.5f, 0.75f, 1.0f);
    ASSERT_EQ(crop->width(), 3);
    ASSERT_EQ(crop->height(), 2);
    EXPECT_EQ(crop->format(), PixelFormat::rgba32f);
    // Left is 3 and right 0.75 · 8 = 6, hence three columns; top is 0.5 · 4 = 2, so the crop
    // starts at source (3, 2) and ends at (5, 3).
    EXPECT_EQ(pixel(crop, 0, 0), (std::array<float, 4>{3, 2, 0, 1}));
    EXPECT_EQ(pixel(crop, 2, 1), (std::array<float, 4>{5, 3, 0, 1}));
    // A sliver narrower than a pixel still keeps one column.
    const TextureRef sliver = pbCropImageNormalized(image, 0.9f, 0, 0.95f, 1);
    // 0.9 · 8 = 7.2 and 0.95 · 8 = 7.6 both lie in column 7, the last of the source.
    EXPECT_EQ(sliver->width(), 1);
    EXPECT_EQ(pixel(sliver, 0, 0)[0], 7.0f);
}

}  // namespace
}  // namespace vt
