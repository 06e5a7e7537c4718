// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/Settings/EditorPreferences.h"

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Foundation/NumberText.h"

#include <algorithm>

namespace vt {

using platform::UserDefaults;


const char* const kBlackGenerationNote =
    "The black-generation curve for \"CMYK separation\": black starts where min(C,M,Y) passes the start point, "
    "grows with the given gamma up to the maximum, and is subtracted from the three colors (UCR). The four inks "
    "compose in multiply, in printing order C \u2192 M \u2192 Y \u2192 K.";

std::string EditorPreferences::previewColorDepth() const {
    return defaults_.string(kRawPreviewColorDepthKey).value_or("auto");
}

void EditorPreferences::setPreviewColorDepth(const std::string& value) {
    defaults_.set(kRawPreviewColorDepthKey, Value(value));
}

bool EditorPreferences::isEightBit() const { return previewColorDepth() == "8bit"; }

bool EditorPreferences::previewEDR() const { return defaults_.optionalBool(kRawPreviewEDRKey).value_or(true); }

void EditorPreferences::setPreviewEDR(bool on) { defaults_.set(kRawPreviewEDRKey, Value(on)); }

std::string EditorPreferences::scopeBackend() const {
    return defaults_.string(kRawScopeBackendKey).value_or("nanovg");
}

void EditorPreferences::setScopeBackend(const std::string& value) {
    defaults_.set(kRawScopeBackendKey, Value(value));
}

double EditorPreferences::blackValue(const BlackGenerationSlider& slider) const {
    const auto stored = defaults_.object(slider.key);
    if (!stored || !(stored->isDouble() || stored->isInteger())) return slider.defaultValue;
    return defaults_.doubleValue(slider.key);
}

void EditorPreferences::setBlackValue(const BlackGenerationSlider& slider, double value) {
    defaults_.set(slider.key, Value(std::clamp(value, slider.minimum, slider.maximum)));
}

std::string EditorPreferences::edrNote() const {
    // The editor's view can only draw 8-bit sRGB here, so the request is kept but shows nothing brighter.
    if (previewEDR())
        return "The RAW editor asks the display for headroom above SDR white, but this build draws its preview in "
               "8-bit sRGB, so highlights are still clipped to SDR white on screen. Exported files stay SDR.";
    return "Highlights are clipped to SDR white, as before EDR.";
}

std::string EditorPreferences::colorDepthNote() const {
    if (isEightBit()) return "The RAW preview always uses the 8-bit surface, on any display.";
    return "On a wide-gamut or HDR display the RAW preview asks for 10 bit, but this build always draws it at "
           "8 bit in sRGB, on any display. The grid always stays at 8 bit.";
}

std::string EditorPreferences::scopeNote() const {
    const std::string backend = scopeBackend();
    if (backend == "wgpu")
        return "The wgpu backend is not in this build yet: for now the vectorscope stays drawn on the CPU. The "
               "setting is remembered and will switch to wgpu as soon as it ships.";
    if (backend == "off") return "No vectorscope: the space at the top of the panel goes back to the sliders.";
    return "The vectorscope at the top of the RAW editor panel is drawn on the CPU with Qt. It always measures "
           "the current develop \u2014 same adjustments, same engine as the grid and the export.";
}

std::string blackValueText(double value) { return platform::fixedDecimalText(value, 2); }

}  // namespace vt
