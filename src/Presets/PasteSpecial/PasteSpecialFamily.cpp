// SPDX-License-Identifier: GPL-3.0-or-later
#include "Presets/PasteSpecial/PasteSpecialFamily.h"

namespace vt {

// Gives each paste family a text key and a checkbox label, and finds a family again from its key.
// The way back goes through the same switch as the way out, so the two directions cannot drift
// apart.
std::string_view rawValue(PasteSpecialFamily family) {
    switch (family) {
        case PasteSpecialFamily::basic: return "basic";
        case PasteSpecialFamily::toneCurve: return "toneCurve";
        case PasteSpecialFamily::filmSimulation: return "filmSimulation";
        case PasteSpecialFamily::printSimulation: return "printSimulation";
        case PasteSpecialFamily::lut: return "lut";
        case PasteSpecialFamily::ofx: return "ofx";
        case PasteSpecialFamily::straighten: return "straighten";
        case PasteSpecialFamily::crop: return "crop";
    }
    // Reached only by a value outside the enumerators; with no default case, compilers can warn
    // when a new family is not handled.
    return {};
}

std::string_view checkboxTitle(PasteSpecialFamily family) {
    switch (family) {
        case PasteSpecialFamily::basic: return "Basic controls (sliders, profile, color grading, HSL curves)";
        case PasteSpecialFamily::toneCurve: return "Tone curve";
        case PasteSpecialFamily::filmSimulation: return "Film simulation";
        case PasteSpecialFamily::printSimulation: return "Print simulation";
        case PasteSpecialFamily::lut: return "LUT (file, domain, on/off)";
        case PasteSpecialFamily::ofx: return "OpenFX (plugin, parameters, on/off)";
        case PasteSpecialFamily::straighten: return "Straighten";
        case PasteSpecialFamily::crop: return "Crop";
    }
    return {};
}

// The match is exact and case-sensitive: "lut" gives lut, while "LUT" or an unknown text gives
// nothing.
std::optional<PasteSpecialFamily> pasteSpecialFamilyFromRawValue(std::string_view raw) {
    for (const PasteSpecialFamily family : kAllPasteSpecialFamilies)
        if (rawValue(family) == raw) return family;
    return std::nullopt;
}

}  // namespace vt
