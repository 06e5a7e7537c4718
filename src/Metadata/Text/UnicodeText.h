// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace vt {

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool isValidUTF8(std::string_view bytes);

// The bytes read as UTF-8, each ill-formed sequence replaced by U+FFFD.
std::string decodeUTF8Lossy(std::string_view bytes);

// Trims Unicode white space and line breaks (separators, tab, LF to CR, NEL) at both ends.
std::string_view trimWhitespaceAndNewlines(std::string_view text);

// Trims Unicode space separators and tab at both ends; line breaks stay.
std::string_view trimSpacesAndTabs(std::string_view text);

}  // namespace vt
