// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/HSLCurves/HSLCurveModeText.h"

#include <array>

namespace vt {

const HSLCurveModeText& hslCurveModeText(ZUVEHSLCurveMode mode) {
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

std::vector<HSLCurveQuickPoint> hslCurveQuickPoints(ZUVEHSLCurveMode mode) {
    using Look = HSLCurveQuickPoint::Look;
    if (isHueMode(mode)) {
        constexpr const char* help = "Add a point at this hue";
        return {{0, Look::red, help},         {1.0 / 6, Look::yellow, help}, {1.0 / 3, Look::green, help},
                {1.0 / 2, Look::cyan, help},  {2.0 / 3, Look::blue, help},   {5.0 / 6, Look::magenta, help}};
    }
    if (mode == ZUVEHSLCurveMode::lumVsSat)
        return {{0.02, Look::black, "Add a point at black"}, {0.98, Look::white, "Add a point at white"}};
    return {};
}

}  // namespace vt
