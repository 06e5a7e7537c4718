// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Palettes/HSLCurves/PBHSLCurvePoint.h"

#include <vector>

namespace vt {

inline constexpr int kHSLCurveDrawSamples = 256;

// The monotone cubic (Fritsch–Carlson) curve through control points in ascending x, at
// t = j / 255 for j = 0..255, each value clamped to 0..1: flat beyond the outer points, no
// overshoot where the points rise or fall. No points give 0.5 throughout, one point its y.
// The same spline the develop effect bakes, so the palette draws what the image gets.
std::vector<double> sampleHSLCurve(const std::vector<PBHSLCurvePoint>& sortedPoints);

}  // namespace vt
