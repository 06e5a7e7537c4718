// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/HSLCurves/HSLCurveModeText.h"

#include <array>

namespace vt {

// Looks up the fixed title, button label and axis labels for a curve mode. The returned reference
// stays valid because the table is static.
const HSLCurveModeText& hslCurveModeText(ZUVEHSLCurveMode mode) {
    // Rows are indexed by the mode's raw value, so their order must match the enum.
    static const std::array<HSLCurveModeText, 6> texts{{
        {"Hue Vs Hue", "H\u00B7H", "Input Hue", "Hue Rotate"},
        {"Hue Vs Sat", "H\u00B7S", "Input Hue", "Saturation"},
        {"Hue Vs Lum", "H\u00B7L", "Input Hue", "Lum Gain"},
        {"Lum Vs Sat", "L\u00B7S", "Input Lum", "Saturation"},
        {"Sat Vs Sat", "S\u00B7S", "Input Sat", "Output Sat"},
        {"Sat Vs Lum", "S\u00B7L", "Input Sat", "Lum"},
    }};
    return texts[static_cast<std::size_t>(rawValue(mode))];
}

}  // namespace vt
