// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>

namespace vt {

// One row of the develop slider table: label, range (slider values are clamped to it),
// neutral value and the number of decimals shown.
struct DevelopSlider {
    const char* name;
    float minimum;
    float maximum;
    float defaultValue;
    int decimals;
};

constexpr int kDevelopSliderCount = 12;

// The twelve sliders in the order of `PBAdjustValues::values`: Exposure (stops), Temperature
// and Tint (into the white-balance gains), then nine controls the effect sees divided by 100.
// "Saturation" and "Desat white" only go down.
const std::array<DevelopSlider, kDevelopSliderCount>& pbDevelopSliderTable();

}  // namespace vt
