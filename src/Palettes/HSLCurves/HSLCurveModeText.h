// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Palettes/HSLCurves/ZUVEHSLCurveMode.h"

namespace vt {

// How the HSL-curves palette names a mode and shows its axes.
struct HSLCurveModeText {
    const char* title;        // "Hue Vs Hue"
    const char* buttonLabel;  // "H·H"
    const char* inputLabel;   // "Input Hue"
    const char* outputLabel;  // "Hue Rotate"
};
const HSLCurveModeText& hslCurveModeText(ZUVEHSLCurveMode mode);

}  // namespace vt
