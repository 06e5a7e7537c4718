// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/ColorWheels/ColorWheelFaceGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vt::wheelFace {
namespace {

// Maps a wheel's offset, luma, saturation and tonal ranges to points and 0..1 fractions on its
// face. Each function works from its arguments alone and keeps no state. The tonal ranges are read
// through one helper that puts the default in place of a missing element and limits the result to
// 0.05..0.45, so the left markers and the tonal bands share the same edges.
double clampedRange(const std::vector<double>& range, std::size_t i) {
    const double r = i < range.size() ? range[i] : kDefaultWheelRanges[i];
    return std::clamp(r, 0.05, 0.45);
}

}  // namespace

double barY(double fraction) { return kBarTop + kBarHeight * (1.0 - std::clamp(fraction, 0.0, 1.0)); }

// Offsets count y upwards while the face counts it downwards, hence the minus: an offset of (0, 1)
// lands on (80, 26).
std::pair<double, double> puckCenter(double x, double y) {
    return {kCenterX + kPuckRadius * x, kCenterY - kPuckRadius * y};
}

double leftValue(int index, const ZUVEColorWheelsVM::Wheel& wheel, const std::vector<double>& range) {
    const double r0 = clampedRange(range, 0), r1 = clampedRange(range, 1), r2 = clampedRange(range, 2);
    switch (index) {
        // Luma runs from -2 to 2, so a neutral 0 puts the marker at 0.5.
        case global: return (wheel.luma + 2.0) / 4.0;
        case dark: return std::min(2.0 * r0, 1.0);
        case light: return std::max(1.0 - 2.0 * r2, 0.0);
        // The inverse of the Mid bar's drag (range = 0.05 + 0.4 · value), so the marker
        // follows the value being dragged.
        default: return (r1 - 0.05) / 0.4;
    }
}

std::optional<std::pair<double, double>> tonalBand(int index, const std::vector<double>& range) {
    // The default ranges 0.12 and 0.22 give edges at 0.24 and 0.56.
    const double lowEdge = std::min(2.0 * clampedRange(range, 0), 1.0);
    const double highEdge = std::max(1.0 - 2.0 * clampedRange(range, 2), 0.0);
    switch (index) {
        case dark: return std::make_pair(0.0, lowEdge);
        case mid: return std::make_pair(lowEdge, highEdge);
        case light: return std::make_pair(highEdge, 1.0);
        default: return std::nullopt;
    }
}

double rightValue(const ZUVEColorWheelsVM::Wheel& wheel) { return wheel.sat / 4.0; }

double barHue(double x, double y) {
    if (std::sqrt(x * x + y * y) <= 0.05) return 0.0;
    double a = std::atan2(x, y) * 180.0 / std::numbers::pi;  // clockwise from straight up
    if (a < 0) a += 360.0;
    // The hue runs against the clockwise angle: a puck at the far right has a = 90 and gives 0.75.
    // fmod folds the 1.0 of straight up back to 0.
    double h = std::fmod(1.0 - a / 360.0, 1.0);
    if (h < 0) h += 1.0;
    return h;
}

}  // namespace vt::wheelFace
