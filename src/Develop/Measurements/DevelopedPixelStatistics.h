// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/HalfFloat.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

namespace vt::measure {

// An sRGB-encoded output value clamped to 0..1 and decoded to linear.
inline float srgbToLinearClamped(float x) {
    x = std::clamp(x, 0.0f, 1.0f);  // a NaN passes the clamp and is taken as black below
    if (!(x > 0.0f)) return 0.0f;
    return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
}

// Linear Rec.709 luminance of each developed half pixel.
inline std::vector<float> linearLuminances(std::span<const std::uint16_t> halves) {
    std::vector<float> out(halves.size() / 4);
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = 0.2126f * srgbToLinearClamped(halfToFloat(halves[i * 4])) +
                 0.7152f * srgbToLinearClamped(halfToFloat(halves[i * 4 + 1])) +
                 0.0722f * srgbToLinearClamped(halfToFloat(halves[i * 4 + 2]));
    }
    return out;
}

// The k-th smallest value (0-based) by partial selection; reorders the list.
inline float kthSmallest(std::vector<float>& values, std::size_t k) {
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
    return values[k];
}

}  // namespace vt::measure
