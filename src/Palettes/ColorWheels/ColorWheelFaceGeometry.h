// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Palettes/ColorWheels/ZUVEColorWheelsVM.h"

#include <optional>
#include <utility>
#include <vector>

namespace vt::wheelFace {

// A wheel face is 160 × 140 points, origin top left, y down, centred on (80, 70).
inline constexpr double kWidth = 160, kHeight = 140;
inline constexpr double kCenterX = 80, kCenterY = 70;
inline constexpr double kDiscRadius = 56;
inline constexpr double kPuckRadius = 44;  // distance an offset of 1 reaches
inline constexpr double kBarTop = 8, kBarHeight = 124;
inline constexpr double kLeftBarX = 12, kRightBarX = 148;  // bar centres

enum : int { dark = 0, mid = 1, light = 2, global = 3 };

// The height on a value bar of a fraction 0..1 (1 at the top).
double barY(double fraction);

// Where the puck sits for an offset (loaded offsets may lie outside the disc).
std::pair<double, double> puckCenter(double x, double y);

// The left bar's marker value 0..1: luma for Global, the tonal range for the others. The
// Mid wheel's marker shows its own range, the one its bar edits.
double leftValue(int index, const ZUVEColorWheelsVM::Wheel& wheel, const std::vector<double>& range);
// The band of tones the wheel acts on, [lo, hi]; none for Global.
std::optional<std::pair<double, double>> tonalBand(int index, const std::vector<double>& range);
double rightValue(const ZUVEColorWheelsVM::Wheel& wheel);
// The hue 0..1 of the disc under the puck; 0 (red) near the centre.
double barHue(double x, double y);

}  // namespace vt::wheelFace
