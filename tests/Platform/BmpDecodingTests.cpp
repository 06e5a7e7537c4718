// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/ImageSource.h"

#include <gtest/gtest.h>

namespace vt::platform {
namespace {

void put32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i));
}

// A 3 x 2 bitmap with the given depth; rows padded to four bytes.
std::string bitmap(int bpp, bool topDown, std::uint32_t compression, const std::string& extraHeader,
                   const std::string& pixels, std::uint32_t headerSize = 40) {
    std::string s(14 + headerSize, '\0');
    s[0] = 'B'; s[1] = 'M';
    put32(s, 14, headerSize);
    put32(s, 18, 3);
    put32(s, 22, topDown ? std::uint32_t(-2) : 2u);
    s[26] = 1;
    s[28] = char(bpp);
    put32(s, 30, compression);
    s += extraHeader;
    put32(s, 10, std::uint32_t(s.size()));
    return s + pixels;
}

TEST(BmpDecodingTests, BottomUpPalettedAndBitFieldBitmaps) {
    // 24-bit, bottom-up: the last stored row is the top one. Pixels are B G R.
    std::string rows;
    rows += std::string("\x00\x00\xFF" "\x00\xFF\x00" "\xFF\x00\x00", 9) + std::string(3, '\0');  // bottom: red green blue
    rows += std::string("\xFF\xFF\xFF" "\x00\x00\x00" "\x80\x80\x80", 9) + std::string(3, '\0');  // top: white black grey
    auto rgb = ImageSource::fromBytes(bitmap(24, false, 0, "", rows));
    ASSERT_TRUE(rgb.ok()) << rgb.error().message;
    const Picture p = *rgb->decode();
    EXPECT_EQ(p.row(0)[0], 255);  // top-left white
    EXPECT_EQ(p.row(1)[0], 255);  // bottom-left red
    EXPECT_EQ(p.row(1)[1], 0);
    EXPECT_EQ(p.row(1)[8], 255);  // bottom-right blue

    // 8-bit palette, top-down.
    std::string palette = std::string("\x00\x00\xFF\x00" "\x00\xFF\x00\x00", 8);
    std::string header = std::string(40, '\0');
    std::string indexed = bitmap(8, true, 0, palette, std::string("\x00\x01\x00\x00" "\x01\x01\x00\x00", 8));
    put32(indexed, 46, 2);  // colours used
    auto pal = ImageSource::fromBytes(indexed);
    ASSERT_TRUE(pal.ok()) << pal.error().message;
    const Picture q = *pal->decode();
    EXPECT_EQ(q.row(0)[0], 255);  // index 0: red
    EXPECT_EQ(q.row(0)[4], 255);  // index 1: green
    EXPECT_EQ(q.row(1)[0], 0);

    // 32-bit with an alpha mask (V4 header).
    std::string v4(108 - 40, '\0');
    put32(v4, 0, 0x00FF0000); put32(v4, 4, 0x0000FF00); put32(v4, 8, 0x000000FF); put32(v4, 12, 0xFF000000);
    std::string px;
    for (int i = 0; i < 6; ++i) px += std::string("\x10\x20\x30\x80", 4);  // B G R A
    auto alpha = ImageSource::fromBytes(bitmap(32, true, 3, "", px, 108).replace(14 + 40, 108 - 40, v4));
    ASSERT_TRUE(alpha.ok()) << alpha.error().message;
    EXPECT_TRUE(alpha->properties().hasAlpha);
    const Picture a = *alpha->decode();
    ASSERT_EQ(a.channels(), 4);
    EXPECT_EQ(a.row(0)[0], 0x30);
    EXPECT_EQ(a.row(0)[3], 0x80);

    // Run-length compressed bitmaps are refused with a reason.
    auto rle = ImageSource::fromBytes(bitmap(8, false, 1, palette, rows));
    ASSERT_FALSE(rle.ok());
    EXPECT_NE(rle.error().message.find("compression"), std::string::npos);
}

}  // namespace
}  // namespace vt::platform
