// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Core/HalfFloat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vt {
namespace {

// Pins two float-to-half narrowings and the half-to-float widening to exact bit patterns.
// pbFloatToHalf turns negatives and NaN into zero, caps at 65504 and rounds ties up, while
// floatToHalfNearestEven keeps sign and infinity and rounds ties to even. Fixed tables cover the
// ties and range limits of both. A sweep over the 65536 half patterns then checks that widening
// followed by narrowing gives the pattern back, NaN aside.
TEST(HalfFloat, CoreConversionFloorsAtZeroCapsAndRoundsHalfUp) {
    struct Case {
        float in;
        std::uint16_t out;
    };
    const Case cases[] = {
        {-0.5f, 0x0000},
        {std::numeric_limits<float>::quiet_NaN(), 0x0000},
        {0.0f, 0x0000},
        {-std::numeric_limits<float>::infinity(), 0x0000},
        {70000.0f, 0x7BFF},
        {std::numeric_limits<float>::infinity(), 0x7BFF},
        {65504.0f, 0x7BFF},
        {1.0f, 0x3C00},
        {0.5f, 0x3800},
        {1.0f + std::ldexp(1.0f, -11), 0x3C01},      // halfway: up, not to even
        {1.0f + 3 * std::ldexp(1.0f, -11), 0x3C02},  // halfway from odd: up as well
        {std::ldexp(1.0f, -14), 0x0400},             // smallest normal
        {std::ldexp(1.0f, -24), 0x0001},             // smallest subnormal
        {3 * std::ldexp(1.0f, -25), 0x0002},         // 1.5 subnormal steps: up
        {std::ldexp(1.0f, -25), 0x0001},             // half a step: up
        {std::nextafter(std::ldexp(1.0f, -25), 0.0f), 0x0000},  // below 2^-25
        {std::ldexp(1.0f, -30), 0x0000},
        {2047.5f, 0x6800},                           // carries into the exponent
    };
    for (const auto& c : cases) EXPECT_EQ(pbFloatToHalf(c.in), c.out) << c.in;
}

TEST(HalfFloat, WideningIsExactAndBothNarrowingsInvertIt) {
    EXPECT_EQ(halfToFloat(0x0001), std::ldexp(1.0f, -24));
    EXPECT_EQ(halfToFloat(0x03FF), 1023 * std::ldexp(1.0f, -24));
    EXPECT_EQ(halfToFloat(0x7BFF), 65504.0f);
    EXPECT_EQ(halfToFloat(0xC000), -2.0f);
    EXPECT_EQ(halfToFloat(0x7C00), std::numeric_limits<float>::infinity());
    EXPECT_EQ(halfToFloat(0xFC00), -std::numeric_limits<float>::infinity());
    EXPECT_TRUE(std::isnan(halfToFloat(0x7E00)));
    // Negative zero compares equal to zero, so the sign bit has to be tested by itself.
    EXPECT_TRUE(std::signbit(halfToFloat(0x8000)));

    for (std::uint32_t h = 0; h < 0x10000; ++h) {
        const auto half = static_cast<std::uint16_t>(h);
        const float f = halfToFloat(half);
        if (std::isnan(f)) continue;
        EXPECT_EQ(floatToHalfNearestEven(f), half) << h;
        // The core narrowing sends negatives to zero and infinity to 0x7BFF, so it can invert the
        // widening for finite positive values but not for those.
        if (f > 0 && std::isfinite(f)) {
            EXPECT_EQ(pbFloatToHalf(f), half) << h;
        }
    }
}

TEST(HalfFloat, PixelNarrowingRoundsToEvenAndKeepsSignAndInfinity) {
    struct Case {
        float in;
        std::uint16_t out;
    };
    // Halves near the top are 32 apart: 65520 is midway between 65504 and the next step, 65536, so
    // the tie goes to infinity, while 65519 still falls back to 65504.
    const Case cases[] = {
        {1.0f + std::ldexp(1.0f, -11), 0x3C00},
        {1.0f + 3 * std::ldexp(1.0f, -11), 0x3C02},
        {-0.5f, 0xB800},
        {65519.0f, 0x7BFF},
        {65520.0f, 0x7C00},
        {1e10f, 0x7C00},
        {std::ldexp(1.0f, -25), 0x0000},      // tie to even subnormal 0
        {3 * std::ldexp(1.0f, -25), 0x0002},  // tie to even subnormal 2
        {std::numeric_limits<float>::quiet_NaN(), 0x7E00},
    };
    for (const auto& c : cases) EXPECT_EQ(floatToHalfNearestEven(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace vt
