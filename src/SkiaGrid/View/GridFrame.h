// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaGrid/Layout/GridGeometry.h"
#include "SkiaGrid/Model/PBGridItem.h"
#include "SkiaGrid/Thumbnails/GridTexture.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vt {

// One cell as a frame shows it: where, how opaque, and the thumbnail found for it (none:
// the placeholder or the folder glyph) with the quarter turns it still has to be turned.
struct GridCellFrame {
    GridItemRef item;
    std::size_t index = 0;
    GridRectF rect;
    double opacity = 1;
    GridTextureRef image;
    std::int64_t quarterTurns = 0;
};

// The gridlines of one layout, drawn along the middle of its gutters.
struct GridLatticeFrame {
    double thumb = 0;
    std::int64_t columns = 0;
    double scroll = 0;
    double opacity = 1;
};

// What one frame of the grid draws, in the view's points, worked out from the layout, the
// running animations and the thumbnails at hand.
struct GridFrame {
    double width = 0;
    double height = 0;
    double backingScale = 2;
    double thumb = 0;
    // The thumbnail size the cells ask for.
    int pixelSize = 256;
    std::vector<GridLatticeFrame> lattices;
    std::vector<GridCellFrame> cells;
    // Items that left the list, fading out where they were, all at `exitingOpacity`.
    std::vector<GridCellFrame> exiting;
    double exitingOpacity = 0;
};

}  // namespace vt
