// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/Settings/EditorPreferences.h"

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Foundation/NumberText.h"

#include <algorithm>

namespace vt {

using platform::UserDefaults;


// Holds the notes of the settings panes and reads and writes the editor's stored choices. The
// getters go to the defaults on each call and nothing is cached here, so a write shows in the next
// read. scopeNote() builds on scopeBackend(), and the black-generation calls take their key, range
// and default from the slider passed in.
const char* const kBlackGenerationNote =
    "The black-generation curve for \"CMYK separation\": black starts where min(C,M,Y) passes the start point, "
    "grows with the given gamma up to the maximum, and is subtracted from the three colors (UCR). The four inks "
    "compose in multiply, in printing order C \u2192 M \u2192 Y \u2192 K.";

const char* const kDisplayNote =
    "The RAW preview is drawn at 8 bit in sRGB on every display: this build has no deeper or HDR surface, so "
    "highlights above SDR white are clipped on screen. Exported files are not affected. The grid always stays at "
    "8 bit.";

std::string EditorPreferences::scopeBackend() const {
    return defaults_.string(kRawScopeBackendKey).value_or("nanovg");
}

void EditorPreferences::setScopeBackend(const std::string& value) {
    defaults_.set(kRawScopeBackendKey, Value(value));
}

double EditorPreferences::blackValue(const BlackGenerationSlider& slider) const {
    const auto stored = defaults_.object(slider.key);
    // A stored value that is not a number, such as text, counts as unset. Integers are accepted
    // too. The range is not applied on reading, so a stored gamma of 4 is not cut to the slider's
    // 3.
    if (!stored || !(stored->isDouble() || stored->isInteger())) return slider.defaultValue;
    return defaults_.doubleValue(slider.key);
}

void EditorPreferences::setBlackValue(const BlackGenerationSlider& slider, double value) {
    // Clamped before storing: a gamma of 5 is stored as 3, and 0.1 as 0.2.
    defaults_.set(slider.key, Value(std::clamp(value, slider.minimum, slider.maximum)));
}

std::string EditorPreferences::scopeNote() const {
    const std::string backend = scopeBackend();
    if (backend == "wgpu")
        return "The wgpu backend is not in this build yet: for now the vectorscope stays drawn on the CPU. The "
               "setting is remembered and will switch to wgpu as soon as it ships.";
    if (backend == "off") return "No vectorscope: the space at the top of the panel goes back to the sliders.";
    // Also the answer for a stored name that is neither "wgpu" nor "off".
    return "The vectorscope at the top of the RAW editor panel is drawn on the CPU with Qt. It always measures "
           "the current develop \u2014 same adjustments, same engine as the grid and the export.";
}

std::string blackValueText(double value) { return platform::fixedDecimalText(value, 2); }

}  // namespace vt
