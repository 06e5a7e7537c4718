// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/HSLCurves/HSLCurveQuickPoints.h"

namespace vt {

// Lists the one-click points for a mode. The caller gets a fresh list, which is empty for the two
// saturation-input modes.
std::vector<HSLCurveQuickPoint> hslCurveQuickPoints(ZUVEHSLCurveMode mode) {
    using Look = HSLCurveQuickPoint::Look;
    if (isHueMode(mode)) {
        constexpr const char* help = "Add a point at this hue";
        // Hues are a sixth apart; red appears only at 0, because 1 is the same hue.
        return {{0, Look::red, help},         {1.0 / 6, Look::yellow, help}, {1.0 / 3, Look::green, help},
                {1.0 / 2, Look::cyan, help},  {2.0 / 3, Look::blue, help},   {5.0 / 6, Look::magenta, help}};
    }
    if (mode == ZUVEHSLCurveMode::lumVsSat)
        return {{0.02, Look::black, "Add a point at black"}, {0.98, Look::white, "Add a point at white"}};
    return {};
}

}  // namespace vt
