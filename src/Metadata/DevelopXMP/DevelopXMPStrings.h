// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vt {

// The texts that the sidecar stores for the compound develop values (`pbCurve`,
// `pbColorWheels`, `pbHSLCurves`); the readers are in DevelopXMPValues.h. Numbers are written
// "%.4f" in the C locale.

// "x,y;x,y;…" for the points x0, y0, x1, y1, … (a trailing odd number is not a point).
std::string toneCurveXMPString(const std::vector<float>& points);

// The 19 wheel values joined by ","; 16 to 18 values are completed with the neutral tonal-range
// widths, more than 19 are cut. Nothing for fewer than 16 values or neutral wheels.
std::optional<std::string> colorWheelsXMPString(const std::vector<double>& wheels);

// "index:x,y|x,y;index:…" for each of the six curves of the flat list that has points. Nothing
// when the curves are neutral or none has a point.
std::optional<std::string> hslCurvesXMPString(const std::vector<double>& curves);

}  // namespace vt
