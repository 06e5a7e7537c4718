// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Core/HalfFloat.h"
#include "Develop/Textures/ToneCurveTexture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace vt {
namespace {

// Checks the tone curve sampler and the 1024 × 1 half-float image baked from the same control
// points. entry reads a channel of one texel back as a float, at four half floats per texel, and
// the tests compare it with the input position or with what pbSampleToneCurve returns there.
float entry(const CPUTexture& image, int i, int channel = 0) {
    return halfToFloat(image.pixels<std::uint16_t>()[i * 4 + channel]);
}

TEST(ToneCurveTexture, ThreePointDiagonalBakesTheIdentity) {
    const float xs[] = {0.0f, 0.5f, 1.0f};
    const float ys[] = {0.0f, 0.5f, 1.0f};
    const TextureRef image = PBCurveLUTImage(xs, ys, 3);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width(), 1024);
    ASSERT_EQ(image->height(), 1);
    ASSERT_EQ(image->format(), PixelFormat::rgba16f);
    for (int i = 0; i < 1024; ++i) {
        // Dividing by 1023, not 1024, puts the first entry at exactly 0 and the last at exactly 1.
        const float x = i / 1023.0f;
        // Within the rounding of one half float.
        ASSERT_NEAR(entry(*image, i), x, std::ldexp(1.0f, -11)) << i;
        ASSERT_EQ(entry(*image, i, 1), entry(*image, i));
        ASSERT_EQ(entry(*image, i, 2), entry(*image, i));
        ASSERT_EQ(entry(*image, i, 3), 1.0f);
    }
}

TEST(ToneCurveTexture, TooFewPointsSampleAsIdentityAndBakeNothing) {
    const float one[] = {0.3f};
    EXPECT_FALSE(PBCurveLUTImage(one, one, 1));
    // A null array is refused even though the count claims two points.
    EXPECT_FALSE(PBCurveLUTImage(nullptr, one, 2));
    EXPECT_FLOAT_EQ(pbSampleToneCurve(one, one, 1, 0.7f), 0.7f);
    EXPECT_FLOAT_EQ(pbSampleToneCurve(nullptr, nullptr, 5, 0.2f), 0.2f);
}

TEST(ToneCurveTexture, ConstantBeyondEndsAndOvershootClampedOnlyInTheImage) {
    // The right segment starts with slope 1 and ends flat at 1, so the spline rises above 1.
    const float xs[] = {0.0f, 0.4f, 1.0f};
    const float ys[] = {0.1f, 1.0f, 1.0f};
    // Outside the points the curve keeps the y of the nearest end: 0.1 on the left, 1 on the
    // right.
    EXPECT_FLOAT_EQ(pbSampleToneCurve(xs, ys, 3, -0.5f), 0.1f);
    EXPECT_FLOAT_EQ(pbSampleToneCurve(xs, ys, 3, 1.5f), 1.0f);
    EXPECT_FLOAT_EQ(pbSampleToneCurve(xs, ys, 3, 0.4f), 1.0f);
    const float peak = pbSampleToneCurve(xs, ys, 3, 0.6f);
    EXPECT_GT(peak, 1.0f);

    const TextureRef image = PBCurveLUTImage(xs, ys, 3);
    ASSERT_TRUE(image);
    // 0.6 × 1023 = 613.8, so entry 614. The sampler is asked again at 614/1023 to show that the
    // curve is above 1 there, so the 1.0 in the image comes from clamping.
    const int i = static_cast<int>(std::lround(0.6 * 1023));
    EXPECT_GT(pbSampleToneCurve(xs, ys, 3, i / 1023.0f), 1.0f);
    EXPECT_EQ(entry(*image, i), 1.0f);
    EXPECT_NEAR(entry(*image, 0), 0.1f, 1e-4f);
}

}  // namespace
}  // namespace vt
