// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Layout/PBRawLayout.h"

#include <algorithm>

namespace vt {

namespace {

// Computes the edit view's rectangles from its size, scroll offset and flags. The side panel sits
// at the right edge with a fixed header and footer, and the control stack between them moves with
// the scroll. pbMakeRawLayout uses the scroll as given; pbClampPanelScroll limits it from the
// content and viewport heights, which do not depend on the scroll, so a layout made with any
// offset serves for that. pbRectForButton then looks up a control's rectangle in a finished
// layout.
constexpr float kPanelWidth = 280;
constexpr float kPanelMargin = 16;
constexpr float kHeaderHeight = 56;
constexpr float kScopeTop = 66;
constexpr float kScopeGap = 10;
constexpr float kRowHeight = 26;
constexpr float kCheckRowHeight = 28;
constexpr float kFooterHeight = 96;
// The extra 36 points make room for the primary button, which starts 8 below the footer's top and
// is 28 high, above the save rows measured from the view's bottom.
constexpr float kFooterHeightWithPrimary = 132;
// The reset button's top plus 40: the stack's height whatever the view's size.
constexpr float kContentHeight = 992;

}  // namespace

platform::Rect PBRawRect::toFrame() const {
    if (isEmpty()) return {};
    return {left, top, static_cast<double>(right) - left, static_cast<double>(bottom) - top};
}

PBRawLayout pbMakeRawLayout(float W, float H, float S, bool scopeSlotEnabled, bool saveFooterHidden,
                            bool hasPrimaryAction) {
    PBRawLayout l;
    // In a view narrower than the panel this is 0: the panel takes the whole width and the preview
    // is empty. At width 1200 it is 920, with content from 936 to 1184.
    const float panelLeft = std::max(W - kPanelWidth, 0.0f);
    const float inL = panelLeft + kPanelMargin;
    const float inR = W - kPanelMargin;
    const float footerHeight = saveFooterHidden ? 0 : (hasPrimaryAction ? kFooterHeightWithPrimary : kFooterHeight);

    l.previewRect = {0, 0, panelLeft, H};
    l.panelRect = {panelLeft, 0, W, H};
    l.headerRect = {panelLeft, 0, W, kHeaderHeight};
    l.footerRect = {panelLeft, H - footerHeight, W, H};

    float stackTop = kHeaderHeight;
    // The scope is a square as wide as the panel's content, 248 at full panel width. It then spans
    // 66 to 314 and the stack starts at 324 instead of 56.
    const float side = std::min(W, kPanelWidth) - 2 * kPanelMargin;
    if (scopeSlotEnabled && side > 0) {
        l.scopeRect = {inL, kScopeTop, inL + side, kScopeTop + side};
        stackTop = kScopeTop + side + kScopeGap;
    }
    // In a very short view the footer can rise above the stack's top; the maximum gives a viewport
    // of zero height rather than a negative one.
    l.viewportRect = {panelLeft, stackTop, W, std::max(stackTop, H - footerHeight)};

    // View position of the stack's own y = 0. With the stack at 56 and a scroll of 100 this is
    // -44, so the row at 112 appears at 68. Rows may land outside viewportRect, since nothing here
    // clips them.
    const float c0 = stackTop - S;
    const auto fullRow = [&](float y, float h) { return PBRawRect{panelLeft, c0 + y, W, c0 + y + h}; };
    const auto sliderAt = [&](int i, float y) {
        l.sliderRows[i] = fullRow(y, kRowHeight);
        // The 4 point track is centred in the 26 point row, with 96 points left free before it and
        // 40 after it.
        l.sliderTracks[i] = {inL + 96, c0 + y + 11, inR - 40, c0 + y + 15};
    };
    // These four rows end at 112, exactly where the colour grading row begins. Offsets in the
    // stack are fixed numbers, so changing a row height or count means moving what follows.
    for (int i = 0; i < 4; ++i) sliderAt(i, 8 + kRowHeight * i);

    const auto openRow = [&](float y, PBRawRect& row, PBRawRect& button, PBRawRect& power) {
        row = fullRow(y, kRowHeight);
        button = {inL + 96, c0 + y + 3, inR - 26, c0 + y + 23};
        power = {inR - 20, c0 + y + 3, inR, c0 + y + 23};
    };
    openRow(112, l.colorGradingRow, l.colorGradingButton, l.colorGradingPower);
    openRow(138, l.hslCurvesRow, l.hslCurvesButton, l.hslCurvesPower);

    // The remaining eight rows fill 164 to 372, leaving 6 points before the curve frame.
    for (int i = 4; i < kRawLayoutSliderCount; ++i) sliderAt(i, 164 + kRowHeight * (i - 4));

    l.curveFrame = {inL, c0 + 378, inR, c0 + 528};

    const auto checkRow = [&](float y, PBRawRect& row, PBRawRect& box) {
        row = fullRow(y, kCheckRowHeight);
        box = {inL, c0 + y + 7, inL + 14, c0 + y + 21};
    };
    // Five rows of 28 points follow one another from 536 to 676, each offset being the previous
    // row's end.
    checkRow(536, l.preserveHighlightsRow, l.preserveHighlightsBox);
    checkRow(564, l.preserveColorsRow, l.preserveColorsBox);
    checkRow(592, l.filmSimulationRow, l.filmSimulationBox);
    checkRow(620, l.printSimulationRow, l.printSimulationBox);
    checkRow(648, l.denoiseRow, l.denoiseBox);

    l.presetCaption = {inL, c0 + 688, inR, c0 + 702};
    l.presetField = {inL, c0 + 704, inR, c0 + 730};
    l.lutCaption = {inL, c0 + 744, inR, c0 + 758};
    l.lutField = {inL, c0 + 760, inR - 32, c0 + 786};
    l.lutPower = {inR - 26, c0 + 760, inR, c0 + 786};
    l.lutDomainRow = fullRow(788, 20);
    l.ofxCaption = {inL, c0 + 820, inR, c0 + 834};
    // The field stops 64 short of the edge to fit two 26 point buttons, each preceded by a 6 point
    // gap.
    l.ofxField = {inL, c0 + 836, inR - 64, c0 + 862};
    l.ofxPower = {inR - 58, c0 + 836, inR - 32, c0 + 862};
    l.ofxGear = {inR - 26, c0 + 836, inR, c0 + 862};
    l.ofxParamsRow = fullRow(864, 20);
    l.profileCaption = {inL, c0 + 896, inR, c0 + 910};
    l.profileField = {inL, c0 + 912, inR, c0 + 938};
    l.resetButton = {inL, c0 + 952, inR, c0 + 980};
    l.contentHeight = kContentHeight;

    // With the footer hidden, the save, cancel and primary rectangles keep their zero defaults and
    // so contain no point.
    if (!saveFooterHidden) {
        // Three equal columns with two 8 point gaps: a full width panel gives (280 - 32 - 16) / 3,
        // about 77.3 each.
        const float cw = (W - panelLeft - 2 * kPanelMargin - 16) / 3;
        const float x1 = inL;
        const float x2 = inL + cw + 8;
        const float x3 = inL + 2 * (cw + 8);
        // Both rows hang from the bottom edge, so the footer's height does not move them: 32 point
        // buttons, 8 points between the rows and 12 below.
        const float topRow = H - 84;
        const float bottomRow = H - 44;
        l.saveTIFFButton = {x1, topRow, x1 + cw, topRow + 32};
        l.saveHDRButton = {x2, topRow, x2 + cw, topRow + 32};
        l.saveAliasButton = {x3, topRow, x3 + cw, topRow + 32};
        l.cancelButton = {x2, bottomRow, x2 + cw, bottomRow + 32};
        l.saveButton = {x3, bottomRow, x3 + cw, bottomRow + 32};
        if (hasPrimaryAction) {
            const float footerTop = l.footerRect.top;
            l.primaryActionButton = {inL, footerTop + 8, inR, footerTop + 36};
        }
    }
    return l;
}

float pbClampPanelScroll(const PBRawLayout& layout, float panelScroll) {
    // Zero when the whole stack fits. At height 800 with no scope and the plain footer, the
    // viewport is 648 high and the scroll can reach 344.
    const float maxScroll = std::max(layout.contentHeight - layout.viewportRect.height(), 0.0f);
    return std::min(std::max(panelScroll, 0.0f), maxScroll);
}

// Stack rectangles come back at their scrolled position, possibly outside the viewport, so callers
// have to consider viewportRect as well.
PBRawRect pbRectForButton(int code, const PBRawLayout& l) {
    switch (code) {
    case 1: return l.resetButton;
    case 2: return l.saveTIFFButton;
    case 3: return l.saveButton;
    case 4: return l.profileField;
    case 6: return l.saveHDRButton;
    // Check box codes give the whole row rather than the small box, whereas the grading and curves
    // codes below give only the button.
    case 7: return l.preserveHighlightsRow;
    case 8: return l.preserveColorsRow;
    case 9: return l.filmSimulationRow;
    case 10: return l.lutField;
    case 11: return l.printSimulationRow;
    case 12: return l.separationDebugRow;
    case 13: return l.lutDomainRow;
    case 14: return l.ofxField;
    case 15: return l.ofxParamsRow;
    case 16: return l.ofxGear;
    case 17: return l.ofxPower;
    case 18: return l.presetField;
    case 19: return l.lutPower;
    case 21: return l.colorGradingButton;
    case 22: return l.hslCurvesButton;
    case 23: return l.colorGradingPower;
    case 24: return l.hslCurvesPower;
    case 29: return l.saveAliasButton;
    case 30: return l.cancelButton;
    case 31: return l.denoiseRow;
    default: return {};
    }
}

}  // namespace vt
