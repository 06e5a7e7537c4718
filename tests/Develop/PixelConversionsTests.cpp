// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Core/HalfFloat.h"
#include "Develop/Core/PixelConversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace vt {
namespace {

// Checks the bulk conversions between float and half pixel buffers. The two RGBA routines reverse
// the row order, and the narrowing one rounds ties to even, keeps negatives and forces alpha to 1.
// The RGB routine keeps the order, adds an opaque alpha and must agree with pbFloatToHalf on each
// colour channel. Several output buffers are prefilled with values the conversion would not
// produce, so an element left unwritten, or written by mistake, shows up.
TEST(PixelConversions, HalfToFloatFlipsRowsAndWidensExactly) {
    // 2×3: value = row·10 + column·2 + channel/8 (all exact in half).
    const int w = 2, h = 3;
    std::vector<std::uint16_t> halves(w * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                halves[(y * w + x) * 4 + c] = floatToHalfNearestEven(-(y * 10.0f + x * 2 + c / 8.0f));
    // The expected values run from 0 down to -22.375, so a leftover 99 cannot pass.
    std::vector<float> frame(w * h * 4, 99.0f);
    pbHalfRGBAToFloatRGBAFlipped(halves.data(), w, h, frame.data());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(frame[((h - 1 - y) * w + x) * 4 + c], -(y * 10.0f + x * 2 + c / 8.0f));
}

TEST(PixelConversions, FloatToHalfFlipsRowsAndMakesEveryPixelOpaque) {
    const int w = 3, h = 2;
    std::vector<float> frame(w * h * 4);
    for (int i = 0; i < w * h; ++i) {
        frame[i * 4] = i * 0.25f;
        frame[i * 4 + 1] = -1.5f;  // negatives survive the pixel conversion
        // The core narrowing would round this tie up to 0x3C01; the 0x3C00 expected below shows
        // that the pixel rule is in use.
        frame[i * 4 + 2] = 1.0f + std::ldexp(1.0f, -11);  // ties go to even
        frame[i * 4 + 3] = 0.3f;
    }
    std::vector<std::uint16_t> halves(w * h * 4);
    pbFloatRGBAToHalfRGBAFlipped(frame.data(), w, h, halves.data());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint16_t* p = &halves[(y * w + x) * 4];
            // Red carries the source index times 0.25, so with two rows of three, output row 0
            // must show indices 3 to 5.
            EXPECT_EQ(halfToFloat(p[0]), ((h - 1 - y) * w + x) * 0.25f);
            EXPECT_EQ(halfToFloat(p[1]), -1.5f);
            EXPECT_EQ(p[2], 0x3C00);
            EXPECT_EQ(p[3], 0x3C00);
        }
    }
}

TEST(PixelConversions, OneRowIsNotMovedAndBadArgumentsWriteNothing) {
    // Powers of two survive the trip unrounded, and alpha is already 1 because narrowing would
    // overwrite it.
    std::vector<float> frame = {0.5f, 0.25f, 2.0f, 1.0f, 4.0f, 8.0f, 16.0f, 1.0f};
    std::vector<std::uint16_t> halves(8, 0xFFFF);
    pbFloatRGBAToHalfRGBAFlipped(frame.data(), 2, 1, halves.data());
    std::vector<float> back(8);
    pbHalfRGBAToFloatRGBAFlipped(halves.data(), 2, 1, back.data());
    EXPECT_EQ(back, frame);

    std::vector<std::uint16_t> untouched(8, 0xFFFF);
    // Zero width, a null source and a negative height in turn; they share the buffer, so one stray
    // write from any of the three fails the check.
    pbFloatRGBAToHalfRGBAFlipped(frame.data(), 0, 1, untouched.data());
    pbFloatRGBAToHalfRGBAFlipped(nullptr, 2, 1, untouched.data());
    pbFloatRGBAToHalfRGBAFlipped(frame.data(), 2, -1, untouched.data());
    EXPECT_EQ(untouched, std::vector<std::uint16_t>(8, 0xFFFF));
    std::vector<float> untouchedFrame(8, 7.0f);
    pbHalfRGBAToFloatRGBAFlipped(halves.data(), 2, 0, untouchedFrame.data());
    pbHalfRGBAToFloatRGBAFlipped(nullptr, 2, 1, untouchedFrame.data());
    EXPECT_EQ(untouchedFrame, std::vector<float>(8, 7.0f));
}

// The fast RGB path must give the core narrowing's halves bit for bit, in every lane and
// for every pixel count (the last pixels go through the plain loop).
TEST(PixelConversions, RGBToHalfRGBAMatchesTheCoreNarrowingEverywhere) {
    // The list gathers range limits, ties and both NaN signs. 1023.5 · 2^-24 is a case to watch:
    // it rounds up to 1024 steps, where the subnormal range passes into the smallest normal,
    // 0x0400.
    std::vector<float> values = {-0.5f, std::nanf(""), -std::nanf(""), 0.0f, -0.0f, 70000.0f, 65504.0f,
                                 65519.0f, 65520.0f, INFINITY, -INFINITY, 1.0f, 0.5f,
                                 1.0f + std::ldexp(1.0f, -11), 1.0f + 3 * std::ldexp(1.0f, -11),
                                 std::ldexp(1.0f, -14), std::nextafter(std::ldexp(1.0f, -14), 0.0f),
                                 std::ldexp(1.0f, -24), 3 * std::ldexp(1.0f, -25), std::ldexp(1.0f, -25),
                                 std::nextafter(std::ldexp(1.0f, -25), 0.0f), std::ldexp(1.0f, -30),
                                 std::ldexp(1023.5f, -24), std::ldexp(1023.75f, -24), 2047.5f, 0.1f, 3.9f};
    std::uint32_t seed = 12345;  // and a spread of bit patterns, subnormal halves included
    for (int i = 0; i < 3000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // Patterns below 0x48000000 are the non-negative floats under 2^17 = 131072, so the spread
        // has no infinities or NaNs yet goes past the half maximum.
        const std::uint32_t bits = (seed >> 1) % 0x48000000u;
        float v;
        std::memcpy(&v, &bits, sizeof v);
        values.push_back(v);
    }
    while (values.size() % 3 != 0) values.push_back(0.25f);
    const std::size_t pixels = values.size() / 3;
    for (const std::size_t count : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{8}, pixels}) {
        for (const std::size_t start : {std::size_t{0}, std::size_t{1}}) {
            // The full count fits from pixel 0 but would read one pixel past the end from pixel 1.
            if (start + count > pixels) continue;
            std::vector<std::uint16_t> out(count * 4, 0xFFFF);
            pbFloatRGBToHalfRGBA(values.data() + start * 3, count, out.data());
            for (std::size_t p = 0; p < count; ++p) {
                for (int c = 0; c < 3; ++c) {
                    const float in = values[(start + p) * 3 + c];
                    ASSERT_EQ(out[p * 4 + c], pbFloatToHalf(in)) << in << " at pixel " << p << " of " << count;
                }
                ASSERT_EQ(out[p * 4 + 3], 0x3C00);
            }
        }
    }
}

}  // namespace
}  // namespace vt
