// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Core/ColorWheels.h"

#include <cmath>

namespace vt {

// Tests the four wheels one by one; the negated <= comparisons make a NaN in x, y, luma or sat
// count as not neutral.
bool pbColorWheelsAreNeutral(const PBColorWheels& wheels) {
    constexpr float kEpsilon = 1e-4f;
    for (int i = 0; i < 4; ++i) {
        if (!(std::fabs(wheels.x[i]) <= kEpsilon) || !(std::fabs(wheels.y[i]) <= kEpsilon) ||
            !(std::fabs(wheels.luma[i]) <= kEpsilon) || !(std::fabs(wheels.sat[i] - 1.0f) <= kEpsilon)) {
            return false;
        }
    }
    return true;
}

}  // namespace vt
