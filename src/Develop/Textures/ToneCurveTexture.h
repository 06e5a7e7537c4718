// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/CPUTexture.h"

namespace vt {

// Entries of the baked tone-curve table; entry i is the curve at x = i / 1023.
inline constexpr int kToneCurveTableSize = 1024;

// The tone curve through the control points (xs ascending, both axes 0..1): a cubic Hermite
// spline with finite-difference slopes, constant beyond the end points, not clamped. Without
// both arrays or with fewer than 2 points it is the identity.
float pbSampleToneCurve(const float* xs, const float* ys, int count, float x);

// The 1024×1 RGBA half table the develop effect reads: R = G = B = the curve clamped to 0..1,
// A = 1. Null without both arrays, with fewer than 2 points, or when memory runs out.
TextureRef PBCurveLUTImage(const float* xs, const float* ys, int count);

}  // namespace vt
