// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <span>
#include <vector>

namespace vt {

// The colour-grading values as the palette holds them: four wheels (Dark, Mid, Light,
// Global) and the tonal ranges of the first three.
struct ColorWheelValues {
    std::array<double, 4> x{0, 0, 0, 0};
    std::array<double, 4> y{0, 0, 0, 0};
    std::array<double, 4> luma{0, 0, 0, 0};
    std::array<double, 4> sat{1, 1, 1, 1};
    std::array<double, 3> range{0.12, 0.22, 0.22};

    bool operator==(const ColorWheelValues&) const = default;
};

inline constexpr std::array<double, 3> kDefaultWheelRanges{0.12, 0.22, 0.22};

// The flat list the edit views exchange: x0..x3, y0..y3, luma0..luma3, sat0..sat3,
// range0..range2, as floats, without clamping.
std::vector<float> encodeColorWheelValues(const ColorWheelValues& values);

// Reads the flat list at any length: an element that is missing or not finite takes its
// default, and every value is clamped to what a wheel can hold.
ColorWheelValues decodeColorWheelValues(std::span<const float> values);

}  // namespace vt
