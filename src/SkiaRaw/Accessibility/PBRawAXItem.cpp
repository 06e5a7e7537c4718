// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Accessibility/PBRawAXItem.h"

#include "Develop/Core/DevelopSliders.h"
#include "Platform/Foundation/NumberText.h"
#include "SkiaRaw/Model/RawOutputProfiles.h"

#include <algorithm>

namespace vt {

namespace {

// Turns the drawing snapshot, the layout and the caller's inputs into a flat list of accessible
// controls. Items are appended in a fixed sequence: preview, header, scrolling panel, footer, then
// the profile rows while their dropdown is open. Panel controls are clipped to the viewport and
// profile rows to the dropdown, while the rest count as wholly visible. A control with an empty
// rectangle is left out, except for sliders.
std::string orNone(const std::string& text) { return text.empty() ? "None" : text; }

// Everything but 1 to 3 reads as sRGB, so 0 and an unknown domain get the same name.
const char* lutDomainName(int domain) {
    switch (domain) {
    case 1:
        return "Linear";
    case 2:
        return "Log";
    case 3:
        return "ACEScct";
    default:
        return "sRGB";
    }
}

}  // namespace

PBRawRect pbRawAXIntersection(const PBRawRect& a, const PBRawRect& b) {
    const PBRawRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                      std::min(a.bottom, b.bottom)};
    // Rectangles that do not meet leave crossed edges: spans 0–10 and 20–30 give left 20 and right
    // 10. Returning zeros keeps such inverted values from callers.
    return r.isEmpty() ? PBRawRect{} : r;
}

float pbRawAXSliderStep(int slider) {
    // The range check comes before the table lookup, so the −1 carried by items that are not
    // sliders yields 1 instead of reading outside the table.
    if (slider < 0 || slider >= kDevelopSliderCount) return 1;
    return pbDevelopSliderTable()[static_cast<std::size_t>(slider)].decimals > 0 ? 0.05f : 1.0f;
}

std::vector<PBRawAXItem> pbRawAXItems(const PBRawEditState& s, const PBRawLayout& l, const PBRawAXInputs& in) {
    std::vector<PBRawAXItem> items;
    // Returns a pointer into `items`, or null when the control was left out, so callers test it
    // before setting more fields. The next append may reallocate the vector, so the pointer must
    // not be kept beyond that.
    auto add = [&](int kind, int code, const PBRawRect& rect, std::string identifier, std::string label,
                   bool scrolls) -> PBRawAXItem* {
        if (rect.isEmpty()) return nullptr;
        PBRawAXItem item;
        item.kind = kind;
        item.code = code;
        item.rect = rect;
        item.scrolls = scrolls;
        // Only the full rectangle decides whether a control is listed. One scrolled out of view
        // stays in the list with an all-zero visible rectangle.
        item.visibleRect = scrolls ? pbRawAXIntersection(rect, l.viewportRect) : rect;
        item.identifier = std::move(identifier);
        item.label = std::move(label);
        items.push_back(std::move(item));
        return &items.back();
    };

    if (auto* preview = add(kPBRawAXImage, 0, l.previewRect, "preview", s.fileName.empty() ? "Preview" : s.fileName,
                            false))
        preview->value = s.cameraLine;

    // Both arrays follow the order of headerToolRects, and the position also gives the code, from
    // 25 for pan to 28 for straighten. Reordering one means reordering all. The names are compared
    // with activeToolID as well.
    static const char* const kTools[] = {"pan", "zoom", "crop", "straighten"};
    static const char* const kToolLabels[] = {"Hand tool", "Zoom tool", "Crop tool", "Straighten tool"};
    for (int i = 0; i < 4; ++i) {
        const PBRawRect& r = in.headerToolRects[static_cast<std::size_t>(i)];
        if (auto* tool = add(kPBRawAXTool, 25 + i, r, std::string("tool.") + kTools[i], kToolLabels[i], false))
            tool->on = s.activeToolID == kTools[i];
    }
    if (auto* preset = add(kPBRawAXPopUp, 20, in.headerPresetRect, "header.preset", "Preset", false))
        preset->value = orNone(s.presetName);

    const auto& table = pbDevelopSliderTable();
    auto addSlider = [&](int i) {
        // Sliders are always listed, even when their row has no room.
        PBRawAXItem item;
        // Built without `add`, which would drop an empty row. The code stays 0, so `slider` is
        // what tells one slider from another.
        item.kind = kPBRawAXSlider;
        item.slider = i;
        item.rect = l.sliderRows[static_cast<std::size_t>(i)];
        item.scrolls = true;
        item.visibleRect = pbRawAXIntersection(item.rect, l.viewportRect);
        item.identifier = std::string("slider.") + table[static_cast<std::size_t>(i)].name;
        item.label = table[static_cast<std::size_t>(i)].name;
        item.value = platform::fixedDecimalText(s.adjust[static_cast<std::size_t>(i)],
                                                table[static_cast<std::size_t>(i)].decimals);
        items.push_back(std::move(item));
    };
    // Sliders 0 to 3 come before the color grading and HSL controls and the others after them, so
    // the list is split here rather than filled in one loop.
    for (int i = 0; i < 4; ++i) addSlider(i);
    if (auto* it = add(kPBRawAXButton, 21, l.colorGradingButton, "colorGrading.open", "Color grading", true))
        it->value = pbColorGradingSummary(s.wheels);
    if (auto* it = add(kPBRawAXToggle, 23, l.colorGradingPower, "colorGrading.power", "Color grading enabled", true))
        it->on = s.wheelsEnabled;
    if (auto* it = add(kPBRawAXButton, 22, l.hslCurvesButton, "hslCurves.open", "HSL curves", true))
        it->value = pbHSLCurvesSummary(s.hslPoints, s.hslOn);
    if (auto* it = add(kPBRawAXToggle, 24, l.hslCurvesPower, "hslCurves.power", "HSL curves enabled", true))
        it->on = s.hslEnabled;
    for (int i = 4; i < kDevelopSliderCount; ++i) addSlider(i);

    // `row` refers into the layout, which outlives this array, so no rectangle is copied. The film
    // row reads printSimulation and the print row reads cmykSimulation.
    const struct {
        const PBRawRect& row;
        int code;
        const char* identifier;
        const char* label;
        bool on;
    } checks[] = {
        {l.preserveHighlightsRow, 7, "preserveHighlights", "Preserve highlights", s.preserveHighlights},
        {l.preserveColorsRow, 8, "preserveColors", "Preserve colors", s.preserveColors},
        {l.filmSimulationRow, 9, "filmSimulation", "Film simulation", s.printSimulation},
        {l.printSimulationRow, 11, "printSimulation", "Print simulation", s.cmykSimulation},
        {l.denoiseRow, 31, "denoise", "Denoise", s.denoise},
    };
    for (const auto& c : checks)
        if (auto* it = add(kPBRawAXCheckRow, c.code, c.row, c.identifier, c.label, true)) it->on = c.on;

    // Shows the same preset name as the header pop-up, but with its own code and identifier, so
    // the two stay distinguishable.
    if (auto* it = add(kPBRawAXPopUp, 18, l.presetField, "preset", "Preset", true)) it->value = orNone(s.presetName);
    if (auto* it = add(kPBRawAXPopUp, 10, l.lutField, "lut", "LUT", true)) it->value = orNone(s.lutName);
    if (auto* it = add(kPBRawAXToggle, 19, l.lutPower, "lut.power", "LUT enabled", true)) {
        it->enabled = s.haveLUTImage;
        // lutEnabled can be set while no LUT image is present; the toggle then reads as off and
        // disabled.
        it->on = s.haveLUTImage && s.lutEnabled;
    }
    if (auto* it = add(kPBRawAXStepper, 13, l.lutDomainRow, "lut.domain", "LUT domain", true)) {
        it->value = lutDomainName(s.lutDomain);
        it->on = s.lutDomain != 0;
    }
    const bool hasPlugin = !s.ofxIdentifier.empty();
    if (auto* it = add(kPBRawAXPopUp, 14, l.ofxField, "ofx", "OpenFX plugin", true))
        it->value = !s.ofxLabel.empty() ? s.ofxLabel : orNone(s.ofxIdentifier);
    if (auto* it = add(kPBRawAXToggle, 17, l.ofxPower, "ofx.power", "OpenFX enabled", true)) {
        it->enabled = hasPlugin;
        it->on = hasPlugin && s.ofxEnabled;
    }
    add(kPBRawAXButton, 16, l.ofxGear, "ofx.gear", "OpenFX parameters", true);
    std::string paramsLabel = "OFX parameters";
    // The count appears only with a plugin chosen and at least one parameter, as in "OFX
    // parameters (3)".
    if (hasPlugin && s.ofxParamCount != 0) paramsLabel += " (" + std::to_string(s.ofxParamCount) + ")";
    if (auto* it = add(kPBRawAXButton, 15, l.ofxParamsRow, "ofx.params", paramsLabel, true)) it->enabled = hasPlugin;
    if (auto* it = add(kPBRawAXPopUp, 4, l.profileField, "profile", "Color profile", true)) {
        it->value = in.selectedProfileDisplayName;
        // For this pop-up, `on` means that its dropdown is open, not that a profile is chosen.
        it->on = s.profileOpen;
    }
    add(kPBRawAXButton, 1, l.resetButton, "reset", "Reset all", true);

    // The save buttons that use this are disabled while a save runs and until there is a displayed
    // image.
    const bool canSave = !s.saving && s.displayImage != nullptr;
    if (auto* it = add(kPBRawAXButton, 30, l.primaryActionButton, "footer.srgb",
                       s.saving ? "Saving…" : "Save TIFF sRGB", false))
        it->enabled = canSave;
    if (auto* it = add(kPBRawAXButton, 2, l.saveTIFFButton, "footer.saveTIFF", s.saving ? "Saving…" : "Save TIFF",
                       false))
        it->enabled = canSave;
    if (auto* it = add(kPBRawAXButton, 6, l.saveHDRButton, "footer.saveHDR", "Save HDR", false)) it->enabled = canSave;
    if (auto* it = add(kPBRawAXButton, 29, l.saveAliasButton, "footer.saveAlias", "Save Alias", false))
        it->enabled = canSave;
    add(kPBRawAXButton, 30, l.cancelButton, "footer.cancel", "Cancel", false);
    add(kPBRawAXButton, 3, l.saveButton, "footer.save", "Save", false);

    if (s.profileOpen) {
        const PBRawRect& drop = in.profileDropdown;
        for (std::size_t j = 0; j < in.profileDisplayNames.size(); ++j) {
            // Rows start 4 below the dropdown's top and move up as it scrolls: with the top at 100
            // and a scroll of 10, row 0 starts at 94 and its first 6 are clipped away below.
            const float top = drop.top + 4 + RawOutputProfiles::kRowHeight * j - s.profileScroll;
            const PBRawRect row{drop.left, top, drop.right, top + RawOutputProfiles::kRowHeight};
            if (auto* it = add(kPBRawAXMenuItem, 100 + static_cast<int>(j), row, "profile.row." + std::to_string(j),
                               in.profileDisplayNames[j], false)) {
                // `add` was told the row does not scroll, so it left the visible rectangle
                // unclipped. The dropdown, not the panel's viewport, bounds these rows.
                it->visibleRect = pbRawAXIntersection(row, drop);
                it->on = static_cast<int>(j) == s.profileIndex;
            }
        }
    }
    return items;
}

}  // namespace vt
