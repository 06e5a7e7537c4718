// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Core/HalfFloat.h"
#include "Develop/Core/PixelConversions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vt {
namespace {

TEST(PixelConversions, HalfToFloatFlipsRowsAndWidensExactly) {
    // 2×3: value = row·10 + column·2 + channel/8 (all exact in half).
    const int w = 2, h = 3;
    std::vector<std::uint16_t> halves(w * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                halves[(y * w + x) * 4 + c] = floatToHalfNearestEven(-(y * 10.0f + x * 2 + c / 8.0f));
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
        frame[i * 4 + 2] = 1.0f + std::ldexp(1.0f, -11);  // ties go to even
        frame[i * 4 + 3] = 0.3f;
    }
    std::vector<std::uint16_t> halves(w * h * 4);
    pbFloatRGBAToHalfRGBAFlipped(frame.data(), w, h, halves.data());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint16_t* p = &halves[(y * w + x) * 4];
            EXPECT_EQ(halfToFloat(p[0]), ((h - 1 - y) * w + x) * 0.25f);
            EXPECT_EQ(halfToFloat(p[1]), -1.5f);
            EXPECT_EQ(p[2], 0x3C00);
            EXPECT_EQ(p[3], 0x3C00);
        }
    }
}

TEST(PixelConversions, OneRowIsNotMovedAndBadArgumentsWriteNothing) {
    std::vector<float> frame = {0.5f, 0.25f, 2.0f, 1.0f, 4.0f, 8.0f, 16.0f, 1.0f};
    std::vector<std::uint16_t> halves(8, 0xFFFF);
    pbFloatRGBAToHalfRGBAFlipped(frame.data(), 2, 1, halves.data());
    std::vector<float> back(8);
    pbHalfRGBAToFloatRGBAFlipped(halves.data(), 2, 1, back.data());
    EXPECT_EQ(back, frame);

    std::vector<std::uint16_t> untouched(8, 0xFFFF);
    pbFloatRGBAToHalfRGBAFlipped(frame.data(), 0, 1, untouched.data());
    pbFloatRGBAToHalfRGBAFlipped(nullptr, 2, 1, untouched.data());
    pbFloatRGBAToHalfRGBAFlipped(frame.data(), 2, -1, untouched.data());
    EXPECT_EQ(untouched, std::vector<std::uint16_t>(8, 0xFFFF));
    std::vector<float> untouchedFrame(8, 7.0f);
    pbHalfRGBAToFloatRGBAFlipped(halves.data(), 2, 0, untouchedFrame.data());
    pbHalfRGBAToFloatRGBAFlipped(nullptr, 2, 1, untouchedFrame.data());
    EXPECT_EQ(untouchedFrame, std::vector<float>(8, 7.0f));
}

}  // namespace
}  // namespace vt
