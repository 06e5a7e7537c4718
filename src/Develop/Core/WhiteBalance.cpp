// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Core/WhiteBalance.h"

#include <algorithm>

namespace vt {

// Turns the two sliders into raw gains, floored at 0.05, and divides them by their luminance y:
// temperature 100 with tint 0 gives about 1.287, 0.953, 0.620.
std::array<float, 3> pbWhiteBalanceGains(float temperature, float tint) {
    const float t = temperature / 100.0f;
    const float n = tint / 100.0f;
    const float r = std::max(1.0f + 0.35f * t + 0.08f * n, 0.05f);
    const float g = std::max(1.0f - 0.25f * n, 0.05f);
    const float b = std::max(1.0f - 0.35f * t + 0.08f * n, 0.05f);
    const float y = 0.2126f * r + 0.7152f * g + 0.0722f * b;
    return {r / y, g / y, b / y};
}

}  // namespace vt
