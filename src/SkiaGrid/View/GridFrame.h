// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaGrid/Layout/GridGeometry.h"
#include "SkiaGrid/Model/PBGridItem.h"
#include "SkiaGrid/Thumbnails/GridTexture.h"
#include "SkiaGrid/View/PBRatingRow.h"

#include <cstddef>
#include <cstdint>
#include <optional>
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
    bool selected = false;
    // The cell is where a dragged sidecar would land.
    bool dropTarget = false;
    // Selected files wide enough for it get the interactive rating row.
    std::optional<PBRatingRow> ratingRow;
    // The alias-origin badge, and the origin's thumbnail for it when there is one.
    bool showsAliasBadge = false;
    GridTextureRef aliasOriginImage;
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
    // Items listed, visible or not: the gridlines cover all their rows.
    std::size_t itemCount = 0;
    // Cells this large carry a name strip.
    bool labelsOn = false;
    // Uploading cells blink their web dot; this is the dim half of the blink when false.
    bool webUploadBlinkPhase = false;
    // The thumbnail size the cells ask for.
    int pixelSize = 256;
    // A zoom or a layout transition runs: cells move and change size from frame to frame.
    bool animating = false;
    std::vector<GridLatticeFrame> lattices;
    std::vector<GridCellFrame> cells;
    // Items that left the list, fading out where they were, all at `exitingOpacity`.
    std::vector<GridCellFrame> exiting;
    double exitingOpacity = 0;
};

}  // namespace vt
