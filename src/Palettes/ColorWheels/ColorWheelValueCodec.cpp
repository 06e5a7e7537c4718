// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/ColorWheels/ColorWheelValueCodec.h"

#include <algorithm>
#include <cmath>

namespace vt {

// Converts the wheel values to a flat list of 19 floats and back. Encoding writes the four groups
// of four and then the ranges, and decoding finds each value again by its fixed offset, so both
// must change together.
std::vector<float> encodeColorWheelValues(const ColorWheelValues& v) {
    std::vector<float> out;
    out.reserve(19);
    for (const auto* part : {&v.x, &v.y, &v.luma, &v.sat})
        for (double d : *part) out.push_back(static_cast<float>(d));
    for (double d : v.range) out.push_back(static_cast<float>(d));
    return out;
}

ColorWheelValues decodeColorWheelValues(std::span<const float> v) {
    const std::size_t n = v.size();
    // The finite test has to come before the clamps below, because std::clamp lets NaN through.
    auto at = [&](std::size_t i, double fallback) {
        return i < n && std::isfinite(v[i]) ? static_cast<double>(v[i]) : fallback;
    };
    ColorWheelValues out;
    for (std::size_t k = 0; k < 4; ++k) {
        out.x[k] = std::clamp(at(k, 0.0), -1.0, 1.0);
        out.y[k] = std::clamp(at(4 + k, 0.0), -1.0, 1.0);
        out.luma[k] = std::clamp(at(8 + k, 0.0), -2.0, 2.0);
        out.sat[k] = std::clamp(at(12 + k, 1.0), 0.0, 4.0);
    }
    // Lists from before the ranges existed carry 16 values: the ranges keep their defaults.
    if (n > 16) {
        // A list of 17 values sets only the first range; the other two get their defaults from the
        // fallback.
        for (std::size_t r = 0; r < 3; ++r)
            out.range[r] = std::clamp(at(16 + r, kDefaultWheelRanges[r]), 0.05, 0.45);
    }
    return out;
}

}  // namespace vt
