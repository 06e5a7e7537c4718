// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Palettes/HSLCurves/PBHSLCurvePoint.h"

#include <span>
#include <vector>

namespace vt {

// The flat list the edit views exchange: for each curve in mode order its point count, then
// x, y of each point, as floats, without clamping.
std::vector<float> encodeHSLCurves(const HSLCurveSet& curves);

// Always six curves. A list that ends early leaves the remaining curves empty; a count that
// claims more points than remain takes the complete pairs left; coordinates are clamped to
// 0..1 and NaN reads as 0. A count that is not finite or out of integer range reads as 0.
HSLCurveSet decodeHSLCurves(std::span<const float> values);

}  // namespace vt
