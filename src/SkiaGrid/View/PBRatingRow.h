// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaGrid/Layout/GridGeometry.h"

#include <optional>

namespace vt {

// Where a selected cell's interactive rating row sits: a no-rating slot and five stars,
// `pitch` apart, starting at `originX`. Drawing and the click test both read it, so the row
// answers clicks exactly where it is drawn.
struct PBRatingRow {
    float radius = 0;
    float pitch = 0;
    float originX = 0;
    float centerY = 0;
    float width = 0;

    // The row of a cell, or none when the cell is too narrow to hold it. `labelsOn`: the
    // cell has a name strip, and the row sits above it.
    static std::optional<PBRatingRow> forCell(const GridRectF& cell, bool labelsOn);

    // Centre x of slot `k`: 0 is the no-rating slot, 1…5 the stars.
    float slotCenterX(int k) const { return originX + radius + float(k) * pitch; }
};

}  // namespace vt
