// SPDX-License-Identifier: GPL-3.0-or-later
// The kernel's own vector maths against the standard library, on the baseline lanes.
#include "Develop/Core/DevelopSimd.h"
#include "Develop/Core/HalfFloat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace vt::develop::simd {
namespace {

using F = VecTypes<4>::F;
using U = VecTypes<4>::U;

// Applies a vector function to every value, four lanes at a time.
std::vector<float> lanes(const std::vector<float>& in, const std::function<F(F)>& f) {
    std::vector<float> out(in.size());
    for (std::size_t i = 0; i < in.size(); i += 4) {
        // Lanes past the end of the input stay 0. With 10 values the third step fills two lanes,
        // so f also sees two zeros, whose results are not copied out.
        F v{};
        for (int l = 0; l < 4 && i + l < in.size(); ++l) v[l] = in[i + l];
        const F r = f(v);
        for (int l = 0; l < 4 && i + l < in.size(); ++l) out[i + l] = r[l];
    }
    return out;
}

std::vector<float> sweep(double lo, double hi, int count, bool logarithmic) {
    std::vector<float> v;
    // Both ends are included, so the result has count + 1 values. The logarithmic form needs lo
    // and hi above 0 and spaces the values evenly in exponent: from 1e-30 to 1e30 the middle one
    // is 1.
    for (int i = 0; i <= count; ++i) {
        const double t = double(i) / count;
        v.push_back(float(logarithmic ? lo * std::pow(hi / lo, t) : lo + (hi - lo) * t));
    }
    return v;
}

// The floor on the divisor avoids dividing by zero when the wanted value is 0.
double relativeError(double got, double want) { return std::fabs(got - want) / std::max(std::fabs(want), 1e-30); }

TEST(DevelopSimd, PowersAndLogarithmsStayWithinAFewUlps) {
    // Staying within ±120 keeps every result a normal float, as those end at 2^-126.
    const auto xs = sweep(-120, 120, 20000, false);
    const auto e = lanes(xs, [](F v) { return vexp2(v); });
    // The reference takes the float actually passed in, widened to double, so rounding in the
    // sweep does not count as error.
    for (std::size_t i = 0; i < xs.size(); ++i) EXPECT_LT(relativeError(e[i], std::exp2(double(xs[i]))), 3e-7) << xs[i];
    EXPECT_EQ(lanes({0.0f, 1.0f, -3.0f, 10.0f}, [](F v) { return vexp2(v); }), (std::vector<float>{1, 2, 0.125f, 1024}));

    const auto ys = sweep(1e-30, 1e30, 20000, true);
    const auto l = lanes(ys, [](F v) { return vlog2(v); });
    // The bound is absolute while the logarithm is below 1 in size, where a relative one would
    // shrink to nothing near x = 1, and relative beyond. At 1e30 the logarithm is about 99.7,
    // which allows 2e-5.
    for (std::size_t i = 0; i < ys.size(); ++i) EXPECT_NEAR(l[i], std::log2(double(ys[i])), 2e-7 * std::max(1.0, std::fabs(std::log2(double(ys[i]))))) << ys[i];
    // 1e-40 is subnormal, so its exponent bits alone do not give the logarithm, about −132.9.
    // Floats there are some 1.5e-5 apart, hence the wider tolerance.
    const auto special = lanes({0.0f, 1.0f, 1e-40f, 0.5f}, [](F v) { return vlog2(v); });
    EXPECT_EQ(special[0], -INFINITY);
    EXPECT_EQ(special[1], 0.0f);
    EXPECT_NEAR(special[2], std::log2(double(1e-40f)), 2e-5);
    EXPECT_EQ(special[3], -1.0f);

    // The exponents of the develop, over the ranges it uses them on. Like any exp2(y·log2 x),
    // the error grows with |log2 of the result| (the rounding of y·log2 x).
    const auto bases = sweep(1e-6, 70, 20000, true);
    for (float y : {1.0f / 2.4f, 2.4f, 1.0f / 3.0f, 2.2f, 1.0f / 2.2f, 0.5f, 2.0f}) {
        const auto p = lanes(bases, [y](F v) { return vpow(v, y); });
        for (std::size_t i = 0; i < bases.size(); ++i) {
            const double want = std::pow(double(bases[i]), double(y));
            // A result near 1 may be off by 3e-7; 1e-6 to the power 2.4 is about 2^-47.8 and may
            // be off by 7.5e-6.
            EXPECT_LT(relativeError(p[i], want), 1.5e-7 * (2 + std::fabs(std::log2(want)))) << bases[i] << "^" << y;
        }
    }
    // The sweep starts at 1e-6 and never reaches 0, so black is checked here, and both 0 and 1
    // must come back exactly.
    EXPECT_EQ(lanes({0.0f, 1.0f, 0.0f, 1.0f}, [](F v) { return vpow(v, 2.4f); }), (std::vector<float>{0, 1, 0, 1}));
}

TEST(DevelopSimd, SineMatchesTheDoublePrecisionSineRoundedToFloat) {
    // Grain arguments: cell coordinates times 12.9898 and 78.233, up to far-off tiles.
    int differing = 0;
    // The steps give 110 × 140 = 15400 arguments, the largest about 364,000, where reducing the
    // angle in plain float would lose much of its precision.
    std::vector<float> args;
    for (int cy = -40; cy < 4000; cy += 37)
        for (int cx = -40; cx < 4000; cx += 29) args.push_back(float(cx) * 12.9898f + float(cy) * 78.233f);
    const auto s = lanes(args, [](F v) { return vsin(v); });
    for (std::size_t i = 0; i < args.size(); ++i) {
        const float want = static_cast<float>(std::sin(double(args[i])));
        if (s[i] != want) {
            ++differing;
            // nextafter measures the gap to the next float above |want|, so a mismatch may be one
            // unit in the last place at most. A sine never exceeds 1, so 2 always lies upwards.
            EXPECT_LE(std::fabs(s[i] - want), std::nextafter(std::fabs(want), 2.0f) - std::fabs(want)) << args[i];
        }
    }
    // Integer division: 15400 / 10000 allows a single differing value.
    EXPECT_LE(differing, int(args.size() / 10000));
}

TEST(DevelopSimd, FloorAndHalfConversionsAreExact) {
    // −1e-7 must go down to −1, and 0.49999997 catches a floor made by adding a half. 8388607.5 is
    // the largest float with a fraction, and ±3e9 do not fit a 32-bit integer.
    const std::vector<float> xs = {-2.5f, -2.0f, -1e-7f, 0.0f, 0.49999997f, 1.0f, 1023.9999f, 8388607.5f, 3e9f, -3e9f};
    const auto f = lanes(xs, [](F v) { return vfloor(v); });
    for (std::size_t i = 0; i < xs.size(); ++i) EXPECT_EQ(f[i], std::floor(xs[i])) << xs[i];

    // Covers all 65536 half patterns. The counter is wider than 16 bits, or it would wrap to 0 and
    // never end the loop.
    for (std::uint32_t h = 0; h < 0x10000; h += 4) {
        const U bits{h, h + 1, h + 2, h + 3};
        const F wide = halfToFloat<F>(bits);
        for (int l = 0; l < 4; ++l) {
            const float want = vt::halfToFloat(static_cast<std::uint16_t>(h + l));
            // NaN is unequal even to itself, so only its being NaN is compared, not its payload.
            if (std::isnan(want)) {
                EXPECT_TRUE(std::isnan(wide[l]));
                continue;
            }
            ASSERT_EQ(wide[l], want) << h + l;
        }
    }
    // Mostly rounding edges. 1 + 2^-11 is a tie that goes to the even 1.0; 65519 rounds to 65504,
    // the largest half, while 65520 becomes infinity. 2^-25 ties down to 0, and 3·2^-25 ties up to
    // 2^-23. The count must stay a multiple of 4 for the loop below.
    const std::vector<float> values = {0.0f, -0.0f, 1.0f + std::ldexp(1.0f, -11), 65519.0f, 65520.0f, -3.1e-6f,
                                       std::ldexp(1.0f, -25), 3 * std::ldexp(1.0f, -25), 0.1f, -1e9f, NAN, 2047.5f};
    for (std::size_t i = 0; i < values.size(); i += 4) {
        const F v{values[i], values[i + 1], values[i + 2], values[i + 3]};
        const U narrow = floatToHalf(v);
        // Bit patterns are compared as integers, so NaN and −0 are checked exactly too.
        for (int l = 0; l < 4; ++l) EXPECT_EQ(narrow[l], vt::floatToHalfNearestEven(values[i + l])) << values[i + l];
    }

    // Interleaved pixels in and out.
    std::vector<std::uint16_t> pixels(16);
    // Every half is different, so a swapped channel or pixel cannot go unnoticed.
    for (int i = 0; i < 16; ++i) pixels[i] = static_cast<std::uint16_t>(100 + i);
    U r, g, b;
    HalfPixels<F>::load(pixels.data(), r, g, b);
    for (int l = 0; l < 4; ++l) {
        EXPECT_EQ(r[l], 100u + 4 * l);
        EXPECT_EQ(g[l], 101u + 4 * l);
        EXPECT_EQ(b[l], 102u + 4 * l);
    }
    std::vector<std::uint16_t> out(16);
    HalfPixels<F>::store(out.data(), r, g, b);
    for (int l = 0; l < 4; ++l) {
        EXPECT_EQ(out[l * 4], pixels[l * 4]);
        EXPECT_EQ(out[l * 4 + 2], pixels[l * 4 + 2]);
        // Alpha is not loaded; the store writes 1.0 (0x3C00) itself, whatever the source held.
        EXPECT_EQ(out[l * 4 + 3], 0x3C00);
    }
}

}  // namespace
}  // namespace vt::develop::simd
