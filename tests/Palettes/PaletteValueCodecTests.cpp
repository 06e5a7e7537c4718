// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/ColorWheels/ColorWheelValueCodec.h"
#include "Palettes/HSLCurves/HSLCurveValueCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vt {
namespace {

// Checks the two codecs that turn palette values into flat float arrays and back. Colour wheels
// use fixed positions, while each HSL curve is a point count followed by its x, y pairs. Both
// decoders accept short arrays and numbers that are not finite, substituting defaults or zero, and
// clamp what is out of range. These two constants supply the non-finite input.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The order is four x, four y, four luma and four saturation values, then three ranges. Neutral
// saturation is 1, not 0.
TEST(ColorWheelValueCodec, NeutralWheelsEncodeToNineteenFloats) {
    const std::vector<float> expected{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0.12f, 0.22f, 0.22f};
    EXPECT_EQ(encodeColorWheelValues(ColorWheelValues{}), expected);
    const ColorWheelValues back = decodeColorWheelValues(expected);
    EXPECT_EQ(back.sat, ColorWheelValues{}.sat);
    // The ranges need a tolerance because 0.12f and 0.22f widened to double differ slightly from
    // the double defaults.
    for (std::size_t r = 0; r < 3; ++r) EXPECT_NEAR(back.range[r], ColorWheelValues{}.range[r], 1e-7);
}

TEST(ColorWheelValueCodec, DecodingTakesDefaultsForWhatIsMissingOrNotFiniteAndClamps) {
    EXPECT_EQ(decodeColorWheelValues({}), ColorWheelValues{});

    std::vector<float> v(17, 0.0f);
    for (int k = 12; k < 16; ++k) v[static_cast<std::size_t>(k)] = 1;
    v[0] = 1.5f;     // x0 beyond the disc
    v[5] = kNaN;     // y1
    v[9] = -3.0f;    // luma1
    v[12] = -3.0f;   // sat0
    v[13] = 7.0f;    // sat1
    v[14] = kInf;    // sat2
    v[16] = 0.9f;    // range0; ranges 1 and 2 missing
    const ColorWheelValues d = decodeColorWheelValues(v);
    EXPECT_EQ(d.x[0], 1.0);
    EXPECT_EQ(d.y[1], 0.0);
    EXPECT_EQ(d.luma[1], -2.0);
    EXPECT_EQ(d.sat[0], 0.0);
    EXPECT_EQ(d.sat[1], 4.0);
    // Infinity is replaced by the default of 1, not clamped to the upper limit of 4 as the 7
    // before it is.
    EXPECT_EQ(d.sat[2], 1.0);
    EXPECT_EQ(d.range[0], 0.45);
    EXPECT_DOUBLE_EQ(d.range[1], 0.22);
    EXPECT_DOUBLE_EQ(d.range[2], 0.22);

    // Sixteen values (no ranges) keep the default ranges, even with junk after index 15.
    std::vector<float> old(16, 0.0f);
    EXPECT_EQ(decodeColorWheelValues(old).range, ColorWheelValues{}.range);
}

TEST(HSLCurveValueCodec, DecodeTable) {
    struct Row {
        const char* what;
        std::vector<float> in;
        std::vector<std::size_t> counts;  // points per curve
    };
    const Row rows[] = {
        {"empty", {}, {0, 0, 0, 0, 0, 0}},
        {"count 2.5 rounds up to 3 with six values after it",
         {2.5f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}, {3, 0, 0, 0, 0, 0}},
        {"count −1 takes none; the next curve starts right after it",
         {-1, 1, 0.5f, 0.5f}, {0, 1, 0, 0, 0, 0}},
        {"a count larger than what remains takes the complete pairs",
         {5, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f}, {2, 0, 0, 0, 0, 0}},
        {"a NaN or infinite count reads as 0", {kNaN, kInf, 1, 0.5f, 0.5f}, {0, 0, 1, 0, 0, 0}},
        {"elements after the sixth curve are ignored", {0, 0, 0, 0, 0, 1, 0.5f, 0.5f, 3, 1, 1}, {0, 0, 0, 0, 0, 1}},
    };
    for (const Row& row : rows) {
        const HSLCurveSet curves = decodeHSLCurves(row.in);
        // Six curves come back even for empty input. The assertion also protects the indexing
        // below.
        ASSERT_EQ(curves.size(), 6u) << row.what;
        for (std::size_t c = 0; c < 6; ++c) EXPECT_EQ(curves[c].size(), row.counts[c]) << row.what << " curve " << c;
    }
}

TEST(HSLCurveValueCodec, PointsAreClampedAndRoundTrip) {
    // The NaN coordinate becomes 0 and its point is kept, so the count of 2 still holds.
    const HSLCurveSet d = decodeHSLCurves(std::vector<float>{2, 1.3f, -0.2f, kNaN, 0.25f});
    ASSERT_EQ(d[0].size(), 2u);
    EXPECT_EQ(d[0][0], (PBHSLCurvePoint{1, 0}));
    EXPECT_EQ(d[0][1], (PBHSLCurvePoint{0, 0.25}));

    HSLCurveSet curves(6);
    curves[1] = {{0.25, 0.75}};
    // These points run from right to left, and the round trip must keep that order. All
    // coordinates are exact in binary, so passing through float loses nothing and plain equality
    // works.
    curves[5] = {{0.5, 0.5}, {0.0, 1.0}};
    const std::vector<float> flat = encodeHSLCurves(curves);
    EXPECT_EQ(flat, (std::vector<float>{0, 1, 0.25f, 0.75f, 0, 0, 0, 2, 0.5f, 0.5f, 0, 1}));
    EXPECT_EQ(decodeHSLCurves(flat), curves);
}

}  // namespace
}  // namespace vt
