// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Rect.h"

#include <array>

namespace vt {

// A rectangle of the edit view in flipped view points (origin top left): {left, top, right,
// bottom}. All zeros is the empty member; a point is inside when left ≤ x < right and
// top ≤ y < bottom.
struct PBRawRect {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;

    bool isEmpty() const { return !(left < right) || !(top < bottom); }
    float width() const { return right - left; }
    float height() const { return bottom - top; }
    bool contains(float x, float y) const { return left <= x && x < right && top <= y && y < bottom; }
    bool intersects(const PBRawRect& o) const {
        return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
    }
    // Origin and size; the zero rectangle when empty (left not below right or top not below bottom).
    platform::Rect toFrame() const;
    bool operator==(const PBRawRect&) const = default;
};

inline constexpr int kRawLayoutSliderCount = 12;

// Every rectangle the edit view draws into or hit-tests against, computed afresh from the
// view's size and state whenever it is needed. A plain value: nothing caches a layout.
struct PBRawLayout {
    PBRawRect previewRect;   // the image, left of the panel
    PBRawRect panelRect;     // the whole side panel
    PBRawRect headerRect;
    PBRawRect scopeRect;     // empty while the scope slot is off
    PBRawRect viewportRect;  // where the control stack scrolls (drawing is clipped to it)
    PBRawRect footerRect;
    std::array<PBRawRect, kRawLayoutSliderCount> sliderRows;
    std::array<PBRawRect, kRawLayoutSliderCount> sliderTracks;
    PBRawRect colorGradingRow, colorGradingButton, colorGradingPower;
    PBRawRect hslCurvesRow, hslCurvesButton, hslCurvesPower;
    PBRawRect preserveHighlightsRow, preserveHighlightsBox;
    PBRawRect preserveColorsRow, preserveColorsBox;
    PBRawRect filmSimulationRow, filmSimulationBox;
    PBRawRect printSimulationRow, printSimulationBox;
    PBRawRect denoiseRow, denoiseBox;
    PBRawRect separationDebugRow;  // always empty: the row is neither drawn nor hit
    PBRawRect curveFrame;          // the tone-curve widget's frame
    PBRawRect presetCaption, presetField;
    PBRawRect lutCaption, lutField, lutPower;
    PBRawRect lutDomainRow;
    PBRawRect ofxCaption, ofxField, ofxPower, ofxGear;
    PBRawRect ofxParamsRow;
    PBRawRect profileCaption, profileField;
    PBRawRect resetButton;
    PBRawRect saveTIFFButton, saveHDRButton, saveAliasButton, cancelButton, saveButton;
    PBRawRect primaryActionButton;  // empty unless the host offers a primary action
    float contentHeight = 0;        // height of the scrolling control stack
};

// The layout of a W × H view whose control stack is scrolled by `panelScroll`.
PBRawLayout pbMakeRawLayout(float width, float height, float panelScroll, bool scopeSlotEnabled,
                            bool saveFooterHidden, bool hasPrimaryAction);

// `panelScroll` brought within 0 … max(contentHeight − viewport height, 0) of the layout.
float pbClampPanelScroll(const PBRawLayout& layout, float panelScroll);

// The panel button codes of the view's buttons and rows; 5, the codes the header computes
// (20, 25 … 28) and unknown codes give the empty rectangle.
PBRawRect pbRectForButton(int code, const PBRawLayout& layout);

}  // namespace vt
