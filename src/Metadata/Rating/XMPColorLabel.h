// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vt {

// The colour labels the program offers; stored in xmp:Label as their raw values.
enum class XMPColorLabel { red, yellow, green, blue, purple };

inline constexpr std::array<XMPColorLabel, 5> allXMPColorLabels = {
    XMPColorLabel::red, XMPColorLabel::yellow, XMPColorLabel::green, XMPColorLabel::blue, XMPColorLabel::purple};

// "Red", "Yellow", "Green", "Blue", "Purple".
std::string_view rawValue(XMPColorLabel label);
// The label whose raw value is exactly the text ("red" gives none).
std::optional<XMPColorLabel> xmpColorLabel(std::string_view rawValue);
// Tolerant reading of label text from any XMP: trimmed, case-insensitive, "violet" is purple.
std::optional<XMPColorLabel> xmpColorLabelFromLabelText(const std::optional<std::string>& text);

}  // namespace vt
