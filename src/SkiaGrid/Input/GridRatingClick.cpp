// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/Input/GridRatingClick.h"

namespace vt {

namespace {

// Extra height above and below the stars that still counts as a click on them.
constexpr double kVerticalSlop = 4;
constexpr int kSlotCount = 6;

}  // namespace

std::optional<int> ratingSlotAtPoint(const PBRatingRow& row, GridPoint point) {
    const double radius = row.radius;
    const double pitch = row.pitch;
    if (point.y < row.centerY - radius - kVerticalSlop || point.y >= row.centerY + radius + kVerticalSlop)
        return std::nullopt;
    const double halfGap = (pitch - 2 * radius) / 2;
    for (int k = 0; k < kSlotCount; ++k) {
        const double left = row.originX + k * pitch - halfGap;
        if (point.x >= left && point.x < left + pitch) return k;
    }
    return std::nullopt;
}

std::int64_t ratingForClickedSlot(int slot, std::int64_t currentRating) {
    if (slot <= 0 || slot == currentRating) return 0;
    return slot;
}

}  // namespace vt
