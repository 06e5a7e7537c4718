// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Image/Picture.h"

#include <optional>
#include <vector>

namespace vt {

inline constexpr int kFavoriteMosaicSide = 256;

// A tile of the mosaic, origin at the bottom left, y upwards.
struct MosaicTile {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const MosaicTile&) const = default;
};

// The tiles for `count` images: one full tile, two columns, a column and two squares, or
// a 2 x 2 grid (4 or more, and 0), with 6-pixel gaps between them.
std::vector<MosaicTile> favoriteMosaicTiles(std::size_t count);

// The 256 x 256 sRGB mosaic of the images, newest first, over a dark background: each image
// fills its tile, centred and cropped. Images beyond the layout's tiles are not drawn.
// Nothing when the bitmap cannot be made.
std::optional<platform::Picture> composeFavoriteMosaic(const std::vector<platform::Picture>& images);

}  // namespace vt
