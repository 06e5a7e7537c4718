// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/CPUTexture.h"

namespace vt {

// Six curves of 1024 samples each, curve after curve; 0.5 is neutral. Row order: hue by hue,
// saturation by hue, luminance by hue (these three wrap around in x), saturation by
// luminance, saturation by saturation, luminance by saturation.
inline constexpr int kHSLCurveSamples = 1024;
inline constexpr int kHSLCurveCount = 6;
inline constexpr int kHSLTableSize = kHSLCurveSamples * kHSLCurveCount;

// Bakes one curve into `table` (1024 floats) as a monotone cubic (Fritsch–Carlson) through
// the finite points, clamped to 0..1; points closer than 1/512 in x to the one before are
// dropped. Periodic curves continue across x = 0 and x = 1; the others are flat beyond their
// end points. No points leaves the curve at 0.5; without a table nothing happens.
void pbBakeHSLCurve(const float* xs, const float* ys, int count, bool periodic, float* table);

// The spline of one prepared curve (points sorted by x, already thinned and continued),
// clamped to 0..1 and sampled at x = j / (samples − 1). One point gives its y everywhere; no
// points give 0.5. Segments count as at least 1e−6 wide.
void pbSampleHSLCurveSpline(const double* xs, const double* ys, int count, double* out, int samples);

// Bakes the six curves from their flat list (for each curve: a point count, then that many
// x, y pairs) into `table` (6144 floats). Curves the list does not reach stay neutral. True
// when any sample differs from 0.5 by more than 5e−4; false without a table or a list.
bool pbBakeHSLCurvesTable(const float* values, int count, float* table);

// The 1024×6 RGBA half image of a baked table: row = curve, R = G = B = the sample clamped to
// 0..1, A = 1. Null without a table or when memory runs out.
TextureRef PBHSLCurvesLUTImage(const float* table);

}  // namespace vt
