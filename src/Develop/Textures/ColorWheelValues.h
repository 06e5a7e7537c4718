// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Develop/Core/ColorWheels.h"

namespace vt {

// The wheels travel between the editor, the palettes, the sidecar and the thumbnail renderer as
// one flat list: x of the four wheels, y of the four, luma of the four, sat of the four (Dark,
// Shadow, Light, Global), then the Dark, Shadow and Light ranges.
inline constexpr int kColorWheelValueCount = 19;

// Decodes the list into `wheels`. Every position that is missing (index ≥ count) or not finite
// takes its default (x = y = luma = 0, sat = 1, ranges 0.12, 0.22, 0.22); then x and y are
// clamped to −1..1, luma to −2..2, sat to 0..4 and the ranges to 0.05..0.45. Without a list or
// with count ≤ 0 the wheels are the defaults.
void pbColorWheelsFromValues(const float* values, int count, PBColorWheels& wheels);

// Writes all 19 values in list order; does nothing without a destination.
void pbCopyColorWheels(const PBColorWheels& wheels, float* destination);

}  // namespace vt
