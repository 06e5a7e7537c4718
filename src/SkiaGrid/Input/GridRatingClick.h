// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaGrid/Layout/GridGeometry.h"
#include "SkiaGrid/View/PBRatingRow.h"

#include <cstdint>
#include <optional>

namespace vt {

// The slot of a rating row under the point: 0 for the no-rating slot, 1 to 5 for the
// stars. Each slot answers across its whole pitch, shifted so the gaps split evenly
// between neighbours, and 4 points above and below the stars.
std::optional<int> ratingSlotAtPoint(const PBRatingRow& row, GridPoint point);

// The rating a click on `slot` sets: the slot's own, except that the star of the current
// rating clears it.
std::int64_t ratingForClickedSlot(int slot, std::int64_t currentRating);

}  // namespace vt
