// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/View/PBRatingRow.h"

#include <algorithm>

namespace vt {

namespace {

// Sizes a cell's rating row from the cell's width and places it from the left and bottom edges,
// giving none when it would not fit.
constexpr float kMinimumCellWidth = 110;
constexpr float kSideRoom = 10;
constexpr float kLeftInset = 8;

}  // namespace

std::optional<PBRatingRow> PBRatingRow::forCell(const GridRectF& cell, bool labelsOn) {
    const float w = cell.width();
    if (w < kMinimumCellWidth) return std::nullopt;
    const float r = std::min(std::max(w * 0.028f, 5.5f), 9.0f);
    const float gap = std::max(0.75f * r, 3.0f);
    const float pitch = 2 * r + gap;
    // Six slots have five gaps between them: a cell 200 wide gives 6 × 15.4 − 4.2 = 88.2.
    const float width = 6 * pitch - gap;
    if (width > w - kSideRoom) return std::nullopt;
    return PBRatingRow{r, pitch, cell.left + kLeftInset, cell.bottom - (labelsOn ? 29.0f : 13.0f), width};
}

}  // namespace vt
