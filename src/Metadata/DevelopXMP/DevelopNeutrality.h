// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/DevelopXMP/DevelopXMPValues.h"  // isDefaultProfileName, hslCurvesAreNeutral
#include "Metadata/Model/RawCropRect.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vt {

// When a develop setting changes nothing. The edits mask, the sidecar writers and the
// editors all decide with these, so that "no change" means the same everywhere.

// A slider value below this magnitude counts as 0.
inline constexpr double sliderNeutralMagnitude = 0.0001;

// True for fewer than 4 numbers or an odd count; else true when every (x, y) pair lies within
// 0.002 of the diagonal.
bool toneCurveIsIdentity(const std::vector<float>& points);

// True for fewer than 16 numbers; else true when the first twelve (x, y, luma) are within
// 0.0001 of 0 and the next four (saturations) within 0.0001 of 1. The tonal-range widths
// after them do not count.
bool colorWheelsAreNeutral(const std::vector<double>& wheels);

// The slider at `index` as the integer a Camera Raw field stores: rounded to the nearest,
// halves away from zero. Nothing past the end of the list or below the neutral magnitude (and
// for NaN); a value beyond the 64-bit range gives the nearest end of the range.
std::optional<std::int64_t> roundedSliderValue(std::size_t index, const std::vector<double>& values);

// The whole image: left and top at most 0.0005, right and bottom at least 0.9995.
bool cropIsFullFrame(const RawCropRect& crop);

// A straighten angle of at least 0.01 degrees either way; below it nothing moves by a pixel.
// The editors keep the angle as a float, the sidecar as a double.
inline bool straightenIsVisible(float degrees) { return std::fabs(degrees) >= 0.01f; }
inline bool straightenIsVisible(double degrees) { return std::fabs(degrees) >= 0.01; }


}  // namespace vt
