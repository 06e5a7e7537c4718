// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Palettes/HSLCurves/PBHSLCurvePoint.h"

#include <vector>

namespace vt {

inline constexpr int kHSLCurveDrawSamples = 256;

// The curve through points sorted by x (at least one), at x = j / 255 for j = 0..255: the
// same spline the develop effect bakes, so the palette draws what the image gets.
std::vector<double> hslCurveSampler(const std::vector<PBHSLCurvePoint>& sortedPoints);

}  // namespace vt
