// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Viewer/Tiled/ImageDocument.h"
#include "Viewer/Tiled/TileKey.h"
#include "Viewer/Tiled/TileManager.h"

#include <array>

namespace vt {

// A 4 x 4 matrix of floats, stored column by column.
struct Matrix4 {
    std::array<float, 16> m{};
    float at(int row, int column) const { return m[std::size_t(column * 4 + row)]; }
};

// Places the unit quad of a tile in clip space (-1 to 1 across the viewport): a tile rectangle
// in level-0 pixels, scaled and translated by the view transform about the centre of level 0.
// Clip y grows with the row, like the view's own coordinates; the quad's y is -h, so a
// painter extends each tile along -y of the quad to make it adjoin the next row.
Matrix4 tileMatrix(const TileRect& rectInLevel0, const ImageDocument& document, const ImageTransform& transform,
                   ViewportSize viewportInPoints);

// A tile rectangle of `level` in level-0 pixels: its pixels are larger by level 0's width
// over the level's (the rectangle as it is when the level is 0 or unknown).
TileRect rectInFullSizePixels(const TileRect& rect, const ImageDocument& document, int level);

}  // namespace vt
