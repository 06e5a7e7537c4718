// SPDX-License-Identifier: GPL-3.0-or-later
#include "RawBridge/PixelGeometry.h"

#include <gtest/gtest.h>

#include <numeric>

namespace vt {
namespace {

// Checks 2 x 2 averaging and EXIF orientation on small interleaved RGB buffers whose results can
// be worked out by hand. Samples encode their own position, so a misplaced pixel or channel gives
// a wrong number.
FloatBuffer sequence(size_t count) {
    FloatBuffer buffer(count);
    std::iota(buffer.data(), buffer.data() + count, 0.0f);
    return buffer;
}

TEST(PixelGeometryTest, DownsampleAveragesBlocksAndDropsTheOddEdge) {
    // 3 x 3 RGB: pixel (x, y) has value 10y + x in every channel.
    FloatBuffer in(27);
    // The channel number is added too, so swapped channels show: pixel (1, 1) holds 11, 12, 13.
    // The block averages are then 5.5 in the first channel and 7.5 in the third.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 3; ++c) in[size_t((y * 3 + x) * 3 + c)] = float(10 * y + x + c);
    const RgbPixels out = downsample_2x2(in.data(), in.size(), 3, 3);
    ASSERT_EQ(out.width, 1);
    ASSERT_EQ(out.height, 1);
    EXPECT_FLOAT_EQ(out.samples[0], (0 + 1 + 10 + 11) / 4.0f);
    EXPECT_FLOAT_EQ(out.samples[2], (2 + 3 + 12 + 13) / 4.0f);

    const FloatBuffer odd = sequence(size_t(41) * 31 * 3);
    // 41 / 2 and 31 / 2 round down to 20 and 15.
    const RgbPixels halved = downsample_2x2(odd.data(), odd.size(), 41, 31);
    EXPECT_EQ(halved.width, 20);
    EXPECT_EQ(halved.height, 15);

    const FloatBuffer thin = sequence(15);
    // One column holds no 2 x 2 block, so the image comes back at its own size.
    const RgbPixels same = downsample_2x2(thin.data(), thin.size(), 1, 5);
    ASSERT_EQ(same.width, 1);
    ASSERT_EQ(same.height, 5);
    EXPECT_FLOAT_EQ(same.samples[14], 14.0f);

    // 2 x 5 pixels need 30 samples and only 15 are there.
    EXPECT_THROW(downsample_2x2(thin.data(), thin.size(), 2, 5), std::length_error);
}

TEST(PixelGeometryTest, OrientsLikeExif) {
    // Source 3 x 2, pixel value = index: 0 1 2 / 3 4 5 (first channel).
    struct Case {
        uint32_t orientation;
        int width;
        std::vector<float> firstChannel;
    };
    // Orientation 6 reads the left column from the bottom up as its first row: 3, 0. Values
    // outside 1 to 8, here 0 and 9, leave the pixels as they are.
    const Case cases[] = {
        {1, 3, {0, 1, 2, 3, 4, 5}},       {2, 3, {2, 1, 0, 5, 4, 3}},       {3, 3, {5, 4, 3, 2, 1, 0}},
        {4, 3, {3, 4, 5, 0, 1, 2}},       {5, 2, {0, 3, 1, 4, 2, 5}},       {6, 2, {3, 0, 4, 1, 5, 2}},
        {7, 2, {5, 2, 4, 1, 3, 0}},       {8, 2, {2, 5, 1, 4, 0, 3}},       {9, 3, {0, 1, 2, 3, 4, 5}},
        {0, 3, {0, 1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        // Refilled for each case, since the buffer is moved into the call.
        FloatBuffer in(18);
        for (size_t i = 0; i < 6; ++i) {
            in[i * 3] = float(i);
            in[i * 3 + 1] = float(i) + 0.5f;
            in[i * 3 + 2] = -float(i);
        }
        const RgbPixels out = orient_pixels(std::move(in), 3, 2, c.orientation);
        ASSERT_EQ(out.width, c.width) << c.orientation;
        ASSERT_EQ(out.height, 6 / c.width);
        for (size_t i = 0; i < 6; ++i) {
            EXPECT_EQ(out.samples[i * 3], c.firstChannel[i]) << "orientation " << c.orientation << " pixel " << i;
            EXPECT_EQ(out.samples[i * 3 + 1], c.firstChannel[i] + 0.5f);
            EXPECT_EQ(out.samples[i * 3 + 2], -c.firstChannel[i]);
        }
    }
}

}  // namespace
}  // namespace vt
