// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/FavoritePreviews/FavoriteMosaic.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <vector>

namespace vt {
namespace {

using Colour = std::array<int, 3>;
// The tests expect this exact colour in the gaps, in the tile of an empty picture and in a mosaic
// of no images. It differs from each entry of kColours by far more than the tolerance in
// expectColour, so background cannot pass for a tile.
constexpr Colour kBackground = {26, 26, 28};

// A single colour makes the expected pixel independent of scaling and cropping, so a test using it
// checks only where the tiles lie.
platform::Picture solid(int width, int height, Colour colour) {
    auto buffer = platform::PictureBuffer::allocate(width, height, platform::PixelFormat::rgb8()).value();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) buffer.row(y)[x * 3 + c] = std::uint8_t(colour[std::size_t(c)]);
    // freeze is called on an rvalue, so the buffer is given up here and must not be written
    // afterwards.
    return std::move(buffer).freeze(platform::ColorSpace::sRGB());
}

// Three vertical bands, left to right.
platform::Picture bands(int width, int height, Colour left, Colour middle, Colour right) {
    auto buffer = platform::PictureBuffer::allocate(width, height, platform::PixelFormat::rgb8()).value();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Integer division sets the band edges: at width 300 columns 0-99 are left, 100-199
            // middle and 200-299 right.
            const Colour& colour = x < width / 3 ? left : x < 2 * width / 3 ? middle : right;
            for (int c = 0; c < 3; ++c) buffer.row(y)[x * 3 + c] = std::uint8_t(colour[std::size_t(c)]);
        }
    return std::move(buffer).freeze(platform::ColorSpace::sRGB());
}

// x and y as seen: rows top down.
Colour pixel(const platform::Picture& picture, int x, int y) {
    // The step comes from the picture's own format, since a composed mosaic need not be three
    // bytes per pixel like the pictures built above. The first three bytes are read as red, green
    // and blue.
    const std::uint8_t* p = picture.row(y) + std::size_t(x) * std::size_t(picture.format().bytesPerPixel());
    return {p[0], p[1], p[2]};
}

// Allows a difference of 2 per channel for rounding in scaling and colour conversion. The EXPECT
// lets the remaining channels and points be checked after a mismatch.
void expectColour(const platform::Picture& picture, int x, int y, Colour expected, const std::string& where) {
    const Colour got = pixel(picture, x, y);
    for (int c = 0; c < 3; ++c)
        EXPECT_LE(std::abs(got[std::size_t(c)] - expected[std::size_t(c)]), 2)
            << where << " at (" << x << ", " << y << "): " << got[0] << "," << got[1] << "," << got[2];
}

// Image j gets colour j, so index 0 is the newest. The fifth colour belongs to the image that must
// not appear.
const std::vector<Colour> kColours = {{220, 30, 30}, {30, 200, 40}, {40, 60, 230}, {240, 220, 20}, {250, 250, 250}};

TEST(FavoriteMosaic, LaysOutOneToFourImagesNewestFirst) {
    struct Point {
        int x, y;
    };
    struct Layout {
        std::size_t count;
        // Two tiles of 125 pixels and a gap of 6 make 256. The centres are therefore 62 and 131 +
        // 62 = 193, while an undivided side has its centre at 128.
        std::vector<Point> tileCentres;  // in image j's tile, top-down coordinates
        std::vector<Point> gaps;         // background between tiles
        std::size_t bottomLeftImage;     // the image in the bottom-left corner
    };
    const std::vector<Layout> layouts = {
        {1, {{128, 128}}, {}, 0},
        {2, {{62, 128}, {193, 128}}, {{128, 10}, {128, 245}}, 0},
        {3, {{62, 128}, {193, 62}, {193, 193}}, {{128, 128}, {193, 128}}, 0},
        {4, {{62, 62}, {193, 62}, {62, 193}, {193, 193}}, {{128, 62}, {62, 128}, {128, 128}}, 2},
        // A fifth image has no tile.
        {5, {{62, 62}, {193, 62}, {62, 193}, {193, 193}}, {{128, 128}}, 2},
    };
    for (const auto& layout : layouts) {
        std::vector<platform::Picture> images;
        for (std::size_t j = 0; j < layout.count; ++j) images.push_back(solid(256, 171, kColours[j]));
        const auto mosaic = composeFavoriteMosaic(images);
        ASSERT_TRUE(mosaic);
        ASSERT_EQ(mosaic->width(), 256);
        ASSERT_EQ(mosaic->height(), 256);
        EXPECT_TRUE(mosaic->colorSpace().isSRGB());
        const std::string name = std::to_string(layout.count) + " images";
        // Runs over the tiles rather than the images: with five images there are still four
        // centres to check.
        for (std::size_t j = 0; j < layout.tileCentres.size(); ++j)
            expectColour(*mosaic, layout.tileCentres[j].x, layout.tileCentres[j].y, kColours[j], name);
        for (const auto& gap : layout.gaps) expectColour(*mosaic, gap.x, gap.y, kBackground, name + " gap");
        // Tiles reach the edges: the outermost pixels are image, never background.
        expectColour(*mosaic, 0, 255, kColours[layout.bottomLeftImage], name + " bottom-left corner");
    }
}

TEST(FavoriteMosaic, TileEdgesAndGapsAreSixPixelsWide) {
    // Square pictures in square tiles need no cropping. With 125-pixel tiles, columns 0-124 are
    // image, 125-130 gap and 131-255 image, and the rows divide the same way.
    const auto mosaic = composeFavoriteMosaic({solid(50, 50, kColours[0]), solid(50, 50, kColours[1]),
                                               solid(50, 50, kColours[2]), solid(50, 50, kColours[3])});
    ASSERT_TRUE(mosaic);
    expectColour(*mosaic, 124, 124, kColours[0], "last column and row of the top-left tile");
    expectColour(*mosaic, 125, 124, kBackground, "first gap column");
    expectColour(*mosaic, 130, 124, kBackground, "last gap column");
    expectColour(*mosaic, 131, 124, kColours[1], "first column of the top-right tile");
    expectColour(*mosaic, 124, 131, kColours[2], "first row of the bottom-left tile");
}

TEST(FavoriteMosaic, ImagesFillTheirTileCentredAndCropped) {
    // A wide image in the full tile: scaled to 256 high, so only its middle band shows.
    const Colour red = kColours[0], green = kColours[1], blue = kColours[2];
    // Scaling 300 x 100 to a height of 256 gives 768 columns, 256 per band. The centred crop keeps
    // columns 256-511, which is the green band exactly.
    const auto wide = composeFavoriteMosaic({bands(300, 100, red, green, blue)});
    ASSERT_TRUE(wide);
    for (int x : {10, 128, 245}) expectColour(*wide, x, 128, green, "wide image");
    // A tall image in a 125 x 256 column: scaled to 125 wide, cropped top and bottom.
    const auto tall = composeFavoriteMosaic({bands(60, 600, red, green, blue), solid(10, 10, kColours[3])});
    ASSERT_TRUE(tall);
    expectColour(*tall, 5, 5, red, "tall image, left");
    expectColour(*tall, 62, 250, green, "tall image, middle");
    expectColour(*tall, 120, 128, blue, "tall image, right");
}

TEST(FavoriteMosaic, NoImagesGiveTheBackgroundAndEmptyPicturesAreSkipped) {
    const auto none = composeFavoriteMosaic({});
    ASSERT_TRUE(none);
    expectColour(*none, 128, 128, kBackground, "no images");
    // The empty picture still counts towards the layout: two entries give two columns, the left
    // one stays background and the second image keeps its place on the right instead of filling
    // the mosaic.
    const auto withEmpty = composeFavoriteMosaic({platform::Picture(), solid(20, 20, kColours[1])});
    ASSERT_TRUE(withEmpty);
    expectColour(*withEmpty, 62, 128, kBackground, "empty picture's tile");
    expectColour(*withEmpty, 193, 128, kColours[1], "second tile");
}

}  // namespace
}  // namespace vt
