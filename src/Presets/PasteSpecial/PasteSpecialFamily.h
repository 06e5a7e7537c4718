// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace vt {

// A family of develop settings that Paste Special copies as a whole. The order of the
// enumerators is the order of the checkboxes, of the stored list and of the log line.
enum class PasteSpecialFamily { basic, toneCurve, filmSimulation, printSimulation, lut, ofx, straighten, crop };

using PasteSpecialFamilies = std::set<PasteSpecialFamily>;

inline constexpr std::array<PasteSpecialFamily, 8> kAllPasteSpecialFamilies = {
    PasteSpecialFamily::basic,  PasteSpecialFamily::toneCurve, PasteSpecialFamily::filmSimulation,
    PasteSpecialFamily::printSimulation, PasteSpecialFamily::lut, PasteSpecialFamily::ofx,
    PasteSpecialFamily::straighten, PasteSpecialFamily::crop};

std::string_view rawValue(PasteSpecialFamily family);
std::string_view checkboxTitle(PasteSpecialFamily family);
std::optional<PasteSpecialFamily> pasteSpecialFamilyFromRawValue(std::string_view raw);

}  // namespace vt
