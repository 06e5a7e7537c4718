// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/Model/CameraRawSettings.h"
#include "Metadata/Model/RawCropRect.h"

#include <optional>
#include <string>
#include <vector>

namespace vt {

// Reading the develop settings that the editors store in the Camera Raw settings of a
// sidecar. Free functions without state, callable from any thread.

// The twelve slider values in the order Exposure, Temperature, Tint, Contrast, Shadows,
// Saturation, Smart sat., Lab sat., Desat white, Density, Smart density, Grain; the 2012
// member of Exposure and Contrast wins over the older one, Shadows is the 2012 member alone,
// an absent field reads as 0.
std::vector<double> developSliderValues(const CameraRawSettings& settings);

// Inside the image and wider and taller than 0.001; a NaN edge fails.
bool cropIsAcceptable(const RawCropRect& crop);

// The crop when `hasCrop` is set and the four edges form a rectangle inside the image wider
// and taller than 0.001; otherwise the full frame.
RawCropRect normalizedCrop(const CameraRawSettings& settings);

// The develop tone curve of `pbCurve` as x0, y0, x1, y1, … in 0…1: "x,y;x,y;…" with at least
// two points, or the older five levels at x = 0, 0.25, 0.5, 0.75, 1. Nothing when the text is
// absent, empty or does not fit.
std::optional<std::vector<float>> toneCurvePointsFromXMP(const CameraRawSettings& settings);

// The 19 colour-wheel values of `pbColorWheels`; 16 to 18 numbers are completed with the
// neutral tonal-range widths. Nothing for fewer than 16 numbers.
std::optional<std::vector<double>> colorWheelsValuesFromXMP(const CameraRawSettings& settings);

// The six HSL curves of `pbHSLCurves` as a flat list: per curve the point count, then its
// x, y pairs. Nothing when the text is absent or empty or every curve is neutral.
std::optional<std::vector<double>> hslCurvesValuesFromXMP(const CameraRawSettings& settings);

// True when no curve of the flat HSL list moves a point off the 0.5 line by more than 0.0005.
bool hslCurvesAreNeutral(const std::vector<double>& curves);

// The default output profile: no name, an empty one, "sRGB (default)", "sRGB (predefinito)"
// or "Embedded" (exact comparison).
bool isDefaultProfileName(const std::optional<std::string>& name);

}  // namespace vt
