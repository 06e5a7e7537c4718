// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Rating/XMPColorLabel.h"

#include "Metadata/Text/UnicodeText.h"

namespace vt {

// These spellings are also what xmpColorLabel matches against, so changing one changes what is
// recognised there. The views refer to string literals and stay valid; a value outside the
// enumerators gives an empty view.
std::string_view rawValue(XMPColorLabel label) {
    switch (label) {
        case XMPColorLabel::red: return "Red";
        case XMPColorLabel::yellow: return "Yellow";
        case XMPColorLabel::green: return "Green";
        case XMPColorLabel::blue: return "Blue";
        case XMPColorLabel::purple: return "Purple";
    }
    return {};
}

// The comparison is exact, so "Red" is found but "red" or "Red " is not.
std::optional<XMPColorLabel> xmpColorLabel(std::string_view text) {
    for (const XMPColorLabel label : allXMPColorLabels) {
        if (rawValue(label) == text) return label;
    }
    return std::nullopt;
}

// The lenient counterpart of xmpColorLabel: it trims, then lowers ASCII letters only, so " VIOLET"
// becomes purple. Absent, blank or unknown text gives nothing.
std::optional<XMPColorLabel> xmpColorLabelFromLabelText(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string lower(trimWhitespaceAndNewlines(*text));
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower == "red") return XMPColorLabel::red;
    if (lower == "yellow") return XMPColorLabel::yellow;
    if (lower == "green") return XMPColorLabel::green;
    if (lower == "blue") return XMPColorLabel::blue;
    if (lower == "purple" || lower == "violet") return XMPColorLabel::purple;
    return std::nullopt;
}

}  // namespace vt
