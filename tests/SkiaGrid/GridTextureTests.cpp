// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/Thumbnails/GridTexture.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

// Each level halves both sides and rounds down, so 171 becomes 85, 42 and 21. Halving stops at 32
// x 21, as the next level would be only 16 wide; the shorter side may fall below 32.
TEST(GridTexture, HalvedLevelsDownToThirtyTwoPixels) {
    const auto texture = GridTexture::withMipmaps(CPUTexture::make(256, 171, PixelFormat::rgba8));
    ASSERT_TRUE(texture);
    const std::pair<int, int> sides[] = {{256, 171}, {128, 85}, {64, 42}, {32, 21}};
    ASSERT_EQ(texture->levelCount(), std::size(sides));
    std::int64_t bytes = 0;
    for (std::size_t i = 0; i < std::size(sides); ++i) {
        EXPECT_EQ(texture->level(i).width(), sides[i].first);
        EXPECT_EQ(texture->level(i).height(), sides[i].second);
        bytes += std::int64_t(sides[i].first) * sides[i].second * 4;
    }
    EXPECT_EQ(texture->byteSize(), bytes);

    // Drawn 100 pixels wide: the 128-pixel level, the smallest that still covers it.
    EXPECT_EQ(texture->levelForDrawnSize(100, 66).width(), 128);
    // One pixel wider than the 128 level, so the next larger one is needed.
    EXPECT_EQ(texture->levelForDrawnSize(129, 80).width(), 256);
    EXPECT_EQ(texture->levelForDrawnSize(500, 300).width(), 256) << "enlarged from the bitmap itself";
    EXPECT_EQ(texture->levelForDrawnSize(10, 10).width(), 32);

    // Halving 40 would give 20, below the limit, so the bitmap stays alone. The 64-pixel bitmap
    // after it could be halved to 32, which leaves its format as the reason for its single level.
    EXPECT_EQ(GridTexture::withMipmaps(CPUTexture::make(40, 40, PixelFormat::rgba8))->levelCount(), 1u);
    EXPECT_EQ(GridTexture::withMipmaps(CPUTexture::make(64, 64, PixelFormat::rgba16f))->levelCount(), 1u)
        << "only 8-bit bitmaps are halved";
    EXPECT_FALSE(GridTexture::withMipmaps(nullptr));
}

// A red of 128 proves the rounding: the block sums to 510, and plain integer division by 4 would
// give 127. The width of 65 checks that an odd side halves to 32.
TEST(GridTexture, EachLevelPixelIsTheRoundedMeanOfItsBlock) {
    auto bitmap = CPUTexture::make(65, 64, PixelFormat::rgba8);
    // Columns alternate 0 and 255 in red; the odd last column is 255.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 65; ++x) {
            std::uint8_t* p = bitmap->data() + (std::size_t(y) * 65 + std::size_t(x)) * 4;
            p[0] = x % 2 ? 0 : 255;
            p[3] = 255;
        }
    const auto texture = GridTexture::withMipmaps(bitmap);
    ASSERT_GE(texture->levelCount(), 2u);
    const CPUTexture& half = texture->level(1);
    EXPECT_EQ(half.width(), 32);
    EXPECT_EQ(half.data()[0], 128) << "(255 + 0 + 255 + 0 + 2) / 4";
    EXPECT_EQ(half.data()[3], 255);
}

}  // namespace
}  // namespace vt
