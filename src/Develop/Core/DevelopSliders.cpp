// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Core/DevelopSliders.h"

namespace vt {

// Returns a reference to one constant table built at compile time, so callers share the same
// storage for the whole run.
const std::array<DevelopSlider, kDevelopSliderCount>& pbDevelopSliderTable() {
    // A row left out would still compile: the array's tail is zero-filled, giving a null name and
    // an empty range.
    static constexpr std::array<DevelopSlider, kDevelopSliderCount> kTable = {{
        {"Exposure", -5, 5, 0, 2},
        {"Temperature", -100, 100, 0, 0},
        {"Tint", -100, 100, 0, 0},
        {"Contrast", -100, 100, 0, 0},
        {"Shadows", -100, 100, 0, 0},
        {"Saturation", -100, 0, 0, 0},
        {"Smart sat.", -100, 100, 0, 0},
        {"Lab sat.", -100, 100, 0, 0},
        {"Desat white", -100, 0, 0, 0},
        {"Density", -100, 100, 0, 0},
        {"Smart density", -100, 100, 0, 0},
        {"Grain", 0, 100, 0, 0},
    }};
    return kTable;
}

}  // namespace vt
