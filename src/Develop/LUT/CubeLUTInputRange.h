// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <vector>

namespace vt {

// The input domain a `.cube` table declares with "LUT_3D_INPUT_RANGE lo hi": the same on all
// three channels. The develop effect samples every atlas over 0..1.
struct CubeLUTInputRange {
    float lo = 0.0f;
    float hi = 1.0f;

    bool isUnit() const { return lo == 0.0f && hi == 1.0f; }
};

// Re-lays a table whose lattice spans [lo, hi] onto a lattice of the same size spanning
// 0..1: each new node takes the table's value at that input, found by the same tetrahedral
// interpolation the develop effect uses, with inputs outside [lo, hi] held at the nearest
// edge. `rgbHalves` holds size³ nodes of three halves, red fastest; it is rewritten in
// place. A 0..1 range leaves it untouched.
void remapCubeLUTToUnitDomain(std::vector<std::uint16_t>& rgbHalves, int size, CubeLUTInputRange range);

}  // namespace vt
