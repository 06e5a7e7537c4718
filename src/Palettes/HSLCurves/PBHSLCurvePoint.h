// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <vector>

namespace vt {

// One point of an HSL curve; x is the input, y the output, 0.5 neutral.
struct PBHSLCurvePoint {
    double x = 0;
    double y = 0;
    bool operator==(const PBHSLCurvePoint&) const = default;
};

// The palette's model keeps its points in the same shape.
using ZUVEHSLCurvePoint = PBHSLCurvePoint;

inline constexpr int kHSLCurveModeCount = 6;
using HSLCurveSet = std::vector<std::vector<PBHSLCurvePoint>>;

}  // namespace vt
