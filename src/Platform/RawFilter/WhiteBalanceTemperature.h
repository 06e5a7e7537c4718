// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <optional>

namespace vt::platform {

inline constexpr float kMinTemperature = 2000.0f;
inline constexpr float kMaxTemperature = 15000.0f;

// A white point as a correlated colour temperature (kelvin) and a tint: the distance from
// the Planckian locus in CIE 1960 uv times -3000, so positive tints lean to magenta.
struct TemperatureTint {
    float temperature = 0;
    float tint = 0;
};

// The white point of an illuminant of chromaticity x, y; and back.
TemperatureTint temperatureTintFromXY(double x, double y);
std::array<double, 2> xyFromTemperatureTint(const TemperatureTint& white);

// A camera's white-balance facts as LibRaw reports them: the as-shot and daylight channel
// multipliers (red, green, blue) and the matrix from daylight-balanced camera RGB to linear
// sRGB.
struct CameraWhiteBalance {
    std::array<float, 3> asShot{};
    std::array<float, 3> daylight{};
    std::array<std::array<float, 3>, 3> srgbFromCamera{};
    bool threeColour = true;

    // The white point of the as-shot multipliers (daylight when the file has none).
    TemperatureTint asShotTemperature() const;
    // The multipliers (green 1) that make a light of that white point neutral; none when the
    // camera's matrix cannot be inverted or the white point lies outside its gamut.
    std::optional<std::array<float, 3>> multipliersFor(const TemperatureTint& white) const;
};

}  // namespace vt::platform
