// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/DevelopXMP/DevelopNeutrality.h"

#include <cmath>
#include <limits>

namespace vt {

// The thresholds of the float fields are compared in float, as the fields are: 0.0005f lies
// just above 0.0005, and a crop edge of exactly 0.0005 is still the full frame.

bool toneCurveIsIdentity(const std::vector<float>& points) {
    if (points.size() < 4 || points.size() % 2 != 0) return true;
    for (std::size_t i = 0; i < points.size(); i += 2) {
        if (!(std::fabs(points[i + 1] - points[i]) <= 0.002f)) return false;
    }
    return true;
}

bool colorWheelsAreNeutral(const std::vector<double>& wheels) {
    if (wheels.size() < 16) return true;
    for (std::size_t i = 0; i < 12; ++i) {
        if (!(std::fabs(wheels[i]) <= 0.0001)) return false;
    }
    for (std::size_t i = 12; i < 16; ++i) {
        if (!(std::fabs(wheels[i] - 1) <= 0.0001)) return false;
    }
    return true;
}

std::optional<std::int64_t> roundedSliderValue(std::size_t index, const std::vector<double>& values) {
    if (index >= values.size()) return std::nullopt;
    const double value = values[index];
    if (std::isnan(value) || std::fabs(value) < sliderNeutralMagnitude) return std::nullopt;
    const double rounded = std::round(value);
    constexpr double limit = 9223372036854775808.0;  // 2^63
    if (rounded >= limit) return std::numeric_limits<std::int64_t>::max();
    if (rounded < -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(rounded);
}

bool cropIsFullFrame(const RawCropRect& crop) {
    return crop.left <= 0.0005f && crop.top <= 0.0005f && crop.right >= 0.9995f && crop.bottom >= 0.9995f;
}

}  // namespace vt
