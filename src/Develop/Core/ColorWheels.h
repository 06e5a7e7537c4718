// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>

namespace vt {

// The colour-grading wheels shared with the RAW edit views. One value per wheel in the order
// Dark, Shadow, Light, Global; `range` holds the Dark, Shadow and Light zone extents.
struct PBColorWheels {
    std::array<float, 4> x{0, 0, 0, 0};
    std::array<float, 4> y{0, 0, 0, 0};
    std::array<float, 4> luma{0, 0, 0, 0};
    std::array<float, 4> sat{1, 1, 1, 1};
    std::array<float, 3> range{0.12f, 0.22f, 0.22f};
};

// True when every wheel is at rest (|x|, |y|, |luma|, |sat − 1| all ≤ 1e−4); ranges do not count.
bool pbColorWheelsAreNeutral(const PBColorWheels& wheels);

}  // namespace vt
