// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaRaw/Layout/PBRawLayout.h"
#include "SkiaRaw/Model/PBRawEditState.h"

#include <array>
#include <string>
#include <vector>

namespace vt {

// Kinds of the panel's controls as published to assistive technologies.
enum PBRawAXKind {
    kPBRawAXImage = 0,
    kPBRawAXSlider = 1,
    kPBRawAXButton = 2,
    kPBRawAXCheckRow = 3,
    kPBRawAXToggle = 4,
    kPBRawAXTool = 5,
    kPBRawAXPopUp = 6,
    kPBRawAXMenuItem = 7,
    kPBRawAXStepper = 8,
};

// One control of the self-drawn panel, rebuilt from the drawing snapshot and the layout on
// every request.
struct PBRawAXItem {
    int kind = kPBRawAXButton;
    int code = 0;     // panel button code; 100 + j for profile rows; 0 for sliders and the preview
    int slider = -1;  // 0–11 for sliders
    PBRawRect rect;
    PBRawRect visibleRect;  // rect clipped to the scrolling viewport or the dropdown
    bool scrolls = false;
    std::string identifier;
    std::string label;
    std::string value;
    bool enabled = true;
    bool on = false;
};

// What the list needs besides the snapshot and the layout.
struct PBRawAXInputs {
    // The header's tool buttons ("pan", "zoom", "crop", "straighten") as the panel draws them.
    std::array<PBRawRect, 4> headerToolRects{};
    PBRawRect headerPresetRect;
    PBRawRect profileDropdown;
    std::vector<std::string> profileDisplayNames;
    std::string selectedProfileDisplayName;
};

std::vector<PBRawAXItem> pbRawAXItems(const PBRawEditState& state, const PBRawLayout& layout,
                                      const PBRawAXInputs& inputs);

// The common part of two rectangles; all zero when they do not meet.
PBRawRect pbRawAXIntersection(const PBRawRect& a, const PBRawRect& b);

// One increment of a slider: 0.05 for sliders shown with decimals, else 1.
float pbRawAXSliderStep(int slider);

}  // namespace vt
