// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Palettes/HSLCurves/ZUVEHSLCurveMode.h"

#include <vector>

namespace vt {

// A point the controls row adds with one click, at input x with a neutral output.
struct HSLCurveQuickPoint {
    enum class Look { red, yellow, green, cyan, blue, magenta, black, white };
    double x;
    Look look;
    const char* help;
};
// Six hues for the hue-input modes, black and white for luminance, none for saturation.
std::vector<HSLCurveQuickPoint> hslCurveQuickPoints(ZUVEHSLCurveMode mode);

}  // namespace vt
