// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaGrid/Layout/GridGeometry.h"

#include <cmath>

namespace vt {

// A press turns into a drag once the pointer has moved this far (in points, any direction),
// so a slightly shaky click still selects.
inline constexpr double kGridDragThreshold = 5;

inline bool passesDragThreshold(GridPoint down, GridPoint now) {
    return std::hypot(now.x - down.x, now.y - down.y) >= kGridDragThreshold;
}

}  // namespace vt
