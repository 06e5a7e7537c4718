// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>

namespace vt {

// Channel gains (r, g, b) for the Temperature and Tint sliders (−100..100), normalised so a
// grey keeps its Rec.709 luminance. Positive temperature warms, positive tint adds magenta.
std::array<float, 3> pbWhiteBalanceGains(float temperature, float tint);

}  // namespace vt
