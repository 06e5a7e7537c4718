// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <optional>

namespace vt {

// The six HSL curves, in the order of the flat curve list (input axis → output).
enum class ZUVEHSLCurveMode { hueVsHue = 0, hueVsSat = 1, hueVsLum = 2, lumVsSat = 3, satVsSat = 4, satVsLum = 5 };

inline constexpr std::array<ZUVEHSLCurveMode, 6> kAllHSLCurveModes{
    ZUVEHSLCurveMode::hueVsHue, ZUVEHSLCurveMode::hueVsSat, ZUVEHSLCurveMode::hueVsLum,
    ZUVEHSLCurveMode::lumVsSat, ZUVEHSLCurveMode::satVsSat, ZUVEHSLCurveMode::satVsLum};

inline std::optional<ZUVEHSLCurveMode> hslCurveModeFromRaw(int raw) {
    if (raw < 0 || raw > 5) return std::nullopt;
    return static_cast<ZUVEHSLCurveMode>(raw);
}
inline int rawValue(ZUVEHSLCurveMode mode) { return static_cast<int>(mode); }
// Hue input wraps around: x = 0 and x = 1 are the same hue.
inline bool isHueMode(ZUVEHSLCurveMode mode) { return rawValue(mode) <= 2; }
// The histogram axis of the mode's input: 0 hue, 1 saturation, 2 luminance.
inline int inputAxis(ZUVEHSLCurveMode mode) {
    if (isHueMode(mode)) return 0;
    return mode == ZUVEHSLCurveMode::lumVsSat ? 2 : 1;
}

}  // namespace vt
