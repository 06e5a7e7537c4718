// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

namespace vt {

// Where a develop writes: RGBA half floats, top row first. Pixel (x, y) of the target is the
// effect evaluated at (originX + x + 0.5, originY + y + 0.5), so a tile of a larger frame
// gets exactly the pixels (and grain) the whole frame would.
struct DevelopTarget {
    std::uint16_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::size_t rowBytes = 0;  // at least width × 8
    int originX = 0;
    int originY = 0;
};

}  // namespace vt
