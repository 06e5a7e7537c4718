// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Image/Picture.h"

#include <optional>
#include <vector>

namespace vt {

// The folder picture: a dark rounded square, 512 px on a side, with up to four photos in
// rounded tiles, two by two (18 px margins, 12 px between tiles).
struct FolderPreviewComposite {
    static constexpr int kSide = 512;
    static constexpr double kCornerRadius = 40;
    static constexpr int kTileSide = 232;
    static constexpr double kTileCornerRadius = 18;
    static constexpr int kMaxTiles = 4;

    // Tile i's top-left pixel, rows counted from the top: 0 top left, 1 top right,
    // 2 bottom left, 3 bottom right.
    struct Origin {
        int x = 0;
        int y = 0;
    };
    static Origin tileOrigin(int index);

    // The picture (RGBA, 8 bits, sRGB) with tile i showing tiles[i] for the first four; each
    // photo fills its tile, centred and cropped, aspect ratio kept. Tiles without a photo
    // show the background; the corners outside the rounded square are transparent.
    // Nothing when the bitmap cannot be made.
    static std::optional<platform::Picture> render(const std::vector<platform::Picture>& tiles);
};

}  // namespace vt
