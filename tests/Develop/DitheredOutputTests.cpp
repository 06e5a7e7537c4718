// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Core/BlueNoise.h"
#include "Develop/Core/DitheredOutput.h"
#include "Develop/Core/HalfFloat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vt {
namespace {

std::vector<std::uint16_t> flatHalves(int count, float r, float g, float b) {
    std::vector<std::uint16_t> px(count * 4);
    for (int i = 0; i < count; ++i) {
        px[i * 4] = floatToHalfNearestEven(r);
        px[i * 4 + 1] = floatToHalfNearestEven(g);
        px[i * 4 + 2] = floatToHalfNearestEven(b);
        px[i * 4 + 3] = floatToHalfNearestEven(0.25f);
    }
    return px;
}

// A frame as large as the editor's, whose last row is partial: every pixel keeps the
// offset of its own place, however the rows are shared out.
TEST(DitheredOutput, ALargeFrameDithersEveryPixelAtItsOwnPlace) {
    constexpr int kWidth = 517;
    constexpr std::size_t kCount = std::size_t(kWidth) * 200 + 33;
    std::vector<std::uint16_t> px(kCount * 4);
    for (std::size_t i = 0; i < kCount; ++i) {
        const float x = float(i % kWidth) / kWidth, y = float(i / kWidth) / 201.0f;
        px[i * 4] = floatToHalfNearestEven(x);
        px[i * 4 + 1] = floatToHalfNearestEven(y);
        px[i * 4 + 2] = floatToHalfNearestEven(1.0f - 0.5f * x * y);
        px[i * 4 + 3] = floatToHalfNearestEven(1.0f);
    }
    std::vector<std::uint8_t> out(kCount * 4, 7);
    pbHalfRGBAToRGBA8Dithered(px.data(), kCount, out.data(), kWidth);
    int wrong = 0;
    for (std::size_t i = 0; i < kCount; ++i) {
        const int x = int(i % kWidth), y = int(i / kWidth);
        for (int c = 0; c < 3; ++c) {
            const float v = std::clamp(halfToFloat(px[i * 4 + c]), 0.0f, 1.0f);
            const int expected = std::clamp(int(std::floor(v * 255 + pbBlueNoiseOffset(x, y, c))), 0, 255);
            if (out[i * 4 + c] != expected && ++wrong < 5) ADD_FAILURE() << "pixel " << i << " channel " << c;
        }
        if (out[i * 4 + 3] != 255 && ++wrong < 5) ADD_FAILURE() << "alpha of pixel " << i;
    }
    EXPECT_EQ(wrong, 0);
}

TEST(DitheredOutput, QuantisesWithTheBlueNoiseOffsetOfEachPixelAndChannel) {
    const float t0 = pbBlueNoiseTable()[0];
    const auto px = flatHalves(1, 0.5f, 0.5f, 1.2f);
    std::uint8_t out[4] = {};
    pbHalfRGBAToRGBA8Dithered(px.data(), 1, out, 1);
    EXPECT_EQ(out[0], static_cast<int>(std::floor(127.5f + t0)));
    const float g = t0 + 0.618034f;
    EXPECT_EQ(out[1], static_cast<int>(std::floor(127.5f + (g - std::floor(g)))));
    EXPECT_EQ(out[2], 255);  // EDR values clamp
    EXPECT_EQ(out[3], 255);  // alpha is always opaque

    // Pixel i lies at (i mod width, i div width).
    const auto row = flatHalves(200, 0.3f, -0.2f, 0.7f);
    std::vector<std::uint8_t> bytes(200 * 4);
    pbHalfRGBAToRGBA8Dithered(row.data(), 200, bytes.data(), 70);
    for (int i = 0; i < 200; ++i) {
        const int x = i % 70, y = i / 70;
        const float v = halfToFloat(floatToHalfNearestEven(0.3f));
        EXPECT_EQ(bytes[i * 4], static_cast<int>(std::floor(v * 255 + pbBlueNoiseOffset(x, y, 0)))) << i;
        EXPECT_EQ(bytes[i * 4 + 1], 0);
    }
}

// Values no develop should give, and those at the edges of the range, still land on a level:
// NaN and everything below 0 as 0, everything above 1 as 1, a subnormal as the tiny value it is.
TEST(DitheredOutput, SpecialValuesLandOnALevel) {
    const std::uint16_t halves[] = {0x7E00, 0xFE00, 0xB800, 0x7C00, 0xFC00, 0x0001, 0x8001, 0x3C00,
                                    0x3BFF, 0x7BFF, 0x0000, 0x8000, 0x3800, 0x2E66, 0x0400};
    constexpr int kCount = 24;
    std::vector<std::uint16_t> px(kCount * 4);
    for (int i = 0; i < kCount * 4; ++i) px[i] = halves[(i * 7 + i / 4) % std::size(halves)];
    std::vector<std::uint8_t> out(kCount * 4);
    pbHalfRGBAToRGBA8Dithered(px.data(), kCount, out.data(), kCount);
    for (int i = 0; i < kCount; ++i) {
        for (int c = 0; c < 3; ++c) {
            const float v = halfToFloat(px[i * 4 + c]);
            const float unit = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
            const int expected = std::clamp(int(std::floor(unit * 255 + pbBlueNoiseOffset(i, 0, c))), 0, 255);
            EXPECT_EQ(out[i * 4 + c], expected) << "pixel " << i << " channel " << c << " half " << px[i * 4 + c];
        }
        EXPECT_EQ(out[i * 4 + 3], 255);
    }
}

// Rows converted one band at a time, red first or blue first, are the whole frame's rows
// (an odd width leaves a last pixel outside the two-pixel steps).
TEST(DitheredOutput, RowsOfAFrameInEitherByteOrder) {
    constexpr int kWidth = 75, kHeight = 9;
    std::vector<std::uint16_t> px(kWidth * kHeight * 4);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = floatToHalfNearestEven(float((i * 37) % 101) / 97.0f);
    std::vector<std::uint8_t> whole(px.size()), redFirst(px.size()), blueFirst(px.size());
    pbHalfRGBAToRGBA8Dithered(px.data(), kWidth * kHeight, whole.data(), kWidth);
    for (int band = 0; band < kHeight; band += 4) {
        const int end = std::min(band + 4, kHeight);
        pbHalfRGBARowsToRGBA8Dithered(px.data(), kWidth, band, end, redFirst.data());
        pbHalfRGBARowsToRGBA8Dithered(px.data(), kWidth, band, end, blueFirst.data(), true);
    }
    EXPECT_EQ(redFirst, whole);
    for (std::size_t i = 0; i < whole.size(); i += 4) std::swap(whole[i], whole[i + 2]);
    EXPECT_EQ(blueFirst, whole);
}

TEST(DitheredOutput, WidthBelowOneRoundsWithoutDither) {
    const auto px = flatHalves(3, 0.5f, 0.002f, 0.998f);
    std::vector<std::uint8_t> out(12);
    pbHalfRGBAToRGBA8Dithered(px.data(), 3, out.data(), 0);
    for (int i = 0; i < 3; ++i) {
        // 0.5 is 127.5 levels: halves round away from zero. 0.002 and 0.998 as stored in half
        // precision are 0.5102 and 254.51 levels.
        EXPECT_EQ(out[i * 4], 128);
        EXPECT_EQ(out[i * 4 + 1], 1);
        EXPECT_EQ(out[i * 4 + 2], 255);
        EXPECT_EQ(out[i * 4 + 3], 255);
    }
    std::vector<std::uint8_t> untouched(4, 7);
    pbHalfRGBAToRGBA8Dithered(px.data(), 0, untouched.data(), 1);
    pbHalfRGBAToRGBA8Dithered(nullptr, 1, untouched.data(), 1);
    EXPECT_EQ(untouched, std::vector<std::uint8_t>(4, 7));
}

TEST(DitheredOutput, AFlatAreaAveragesToItsOwnLevel) {
    // Over one 64×64 tile the mean byte equals v·255 to well within half a level, for any v.
    const int n = 64 * 64;
    double worst = 0;
    for (int step = 0; step <= 1000; ++step) {
        const float v = halfToFloat(floatToHalfNearestEven(step / 1000.0f));
        const auto px = flatHalves(n, v, v, v);
        std::vector<std::uint8_t> out(n * 4);
        pbHalfRGBAToRGBA8Dithered(px.data(), n, out.data(), 64);
        for (int c = 0; c < 3; ++c) {
            double sum = 0;
            for (int i = 0; i < n; ++i) sum += out[i * 4 + c];
            worst = std::max(worst, std::fabs(sum / n - v * 255.0));
        }
    }
    EXPECT_LT(worst, 0.5);
}

TEST(DitheredOutput, FloatFramesAreFlippedAndDitheredByOutputRow) {
    const int w = 3, h = 2;
    // Bottom frame row 0.25, top frame row 0.75.
    std::vector<float> frame(w * h * 4);
    for (int x = 0; x < w; ++x) {
        for (int c = 0; c < 4; ++c) {
            frame[x * 4 + c] = 0.25f;
            frame[(w + x) * 4 + c] = 0.75f;
        }
    }
    std::vector<std::uint8_t> out(w * h * 4);
    pbFloatRGBAToRGBA8Dithered(frame.data(), w, h, out.data());
    for (int y = 0; y < h; ++y) {
        const float v = y == 0 ? 0.75f : 0.25f;
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < 3; ++c) {
                EXPECT_EQ(out[(y * w + x) * 4 + c], static_cast<int>(std::floor(v * 255 + pbBlueNoiseOffset(x, y, c))));
            }
            EXPECT_EQ(out[(y * w + x) * 4 + 3], 255);
        }
    }
}

}  // namespace
}  // namespace vt
