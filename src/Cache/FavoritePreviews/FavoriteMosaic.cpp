// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/FavoritePreviews/FavoriteMosaic.h"

#include "Platform/Image/ColorConversion.h"
#include "Platform/Image/Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vt {

namespace {

using platform::Picture;
using platform::PictureBuffer;
using platform::PixelFormat;

// The background, (0.1, 0.1, 0.11) in 8 bits.
constexpr std::uint8_t kMosaicBackground[3] = {26, 26, 28};

// The image as 8-bit sRGB with alpha, ready to be laid over the background.
std::optional<Picture> tileSource(const Picture& image) {
    // If this conversion fails, the picture keeps the colours it has; only a failed change to RGBA
    // gives up the tile.
    auto srgb = platform::convertToSRGB(image, 8);
    const Picture& base = srgb.ok() ? srgb.value() : image;
    auto rgba = platform::convertPixelFormat(base, PixelFormat::rgba8());
    if (!rgba.ok()) return std::nullopt;
    return std::move(rgba.value());
}

void drawTile(PictureBuffer& canvas, const MosaicTile& tile, const Picture& image) {
    // Keeps the divisions below from dividing by zero.
    if (image.width() <= 0 || image.height() <= 0) return;
    // The larger ratio covers the tile in both directions. A 400 x 200 picture on a 125 x 125 tile
    // gets max(0.3125, 0.625) = 0.625 and is drawn at 250 x 125, with 62 columns cut on the left
    // and 63 on the right.
    const double scale = std::max(double(tile.width) / image.width(), double(tile.height) / image.height());
    // At least the tile in both directions, so that rounding never leaves a background edge.
    const int drawnWidth = std::max(tile.width, int(std::lround(image.width() * scale)));
    const int drawnHeight = std::max(tile.height, int(std::lround(image.height() * scale)));
    const auto source = tileSource(image);
    if (!source) return;
    const auto scaled = platform::resizePicture(*source, drawnWidth, drawnHeight, 8);
    // A picture that cannot be converted or resized leaves its tile as background; the other tiles
    // are still drawn.
    if (!scaled.ok()) return;
    const Picture& drawn = scaled.value();

    // Rows of the canvas run top down; the tile's y runs bottom up.
    const int top = kFavoriteMosaicSide - tile.y - tile.height;
    const int left = tile.x;
    // Centred on the tile: the overhang is cropped equally on both sides.
    const int offsetX = (drawnWidth - tile.width) / 2;
    const int offsetY = (drawnHeight - tile.height) / 2;
    for (int row = 0; row < tile.height; ++row) {
        const std::uint8_t* from = drawn.row(row + offsetY) + std::size_t(offsetX) * 4;
        // A tile with y 131 and height 125 has top 256 - 131 - 125 = 0, the first row of the
        // canvas; with y 0 it starts at row 131.
        std::uint8_t* to = canvas.row(top + row) + std::size_t(left) * 3;
        for (int column = 0; column < tile.width; ++column, from += 4, to += 3) {
            const unsigned alpha = from[3];
            // Blends by alpha over what the canvas holds, and the 127 rounds to the nearest value:
            // 200 at alpha 128 over 26 gives (25600 + 3302 + 127) / 255 = 113.
            for (int c = 0; c < 3; ++c)
                to[c] = std::uint8_t((from[c] * alpha + to[c] * (255 - alpha) + 127) / 255);
        }
    }
}

}  // namespace

// The order of the tiles is the order in which images fill them, so the newest gets the left
// column or the top left square. Two tiles and their gap span the side: 125 + 6 + 125 = 256.
std::vector<MosaicTile> favoriteMosaicTiles(std::size_t count) {
    switch (count) {
    case 1:
        return {{0, 0, 256, 256}};
    case 2:
        return {{0, 0, 125, 256}, {131, 0, 125, 256}};
    case 3:
        return {{0, 0, 125, 256}, {131, 131, 125, 125}, {131, 0, 125, 125}};
    default:
        return {{0, 131, 125, 125}, {131, 131, 125, 125}, {0, 0, 125, 125}, {131, 0, 125, 125}};
    }
}

std::optional<Picture> composeFavoriteMosaic(const std::vector<Picture>& images) {
    auto allocated = PictureBuffer::allocate(kFavoriteMosaicSide, kFavoriteMosaicSide, PixelFormat::rgb8());
    if (!allocated.ok()) return std::nullopt;
    PictureBuffer canvas = std::move(allocated.value());
    // Painted before any tile, since drawTile blends with the pixels already there and the gaps
    // are not drawn again.
    for (int y = 0; y < kFavoriteMosaicSide; ++y) {
        std::uint8_t* row = canvas.row(y);
        for (int x = 0; x < kFavoriteMosaicSide; ++x)
            std::copy(std::begin(kMosaicBackground), std::end(kMosaicBackground), row + std::size_t(x) * 3);
    }
    const auto tiles = favoriteMosaicTiles(images.size());
    // No images still yield four tiles, and six images yield four as well; the smaller count draws
    // none in the first case and four in the second.
    const std::size_t drawn = std::min(images.size(), tiles.size());
    for (std::size_t j = 0; j < drawn; ++j) drawTile(canvas, tiles[j], images[j]);
    return std::move(canvas).freeze(platform::ColorSpace::sRGB());
}

}  // namespace vt
