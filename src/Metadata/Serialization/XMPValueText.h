// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vt {

// The text forms of values written into XMP attributes. Numbers always use "." and never
// depend on the process locale.

// The text made safe for a double-quoted XML attribute: "&", "<", ">" and the double quote
// become entities (apostrophes stay); tab, line feed and carriage return become character
// references so that attribute normalisation cannot turn them into spaces; characters XML
// cannot carry at all (other control characters, U+FFFE, U+FFFF, ill-formed UTF-8) become
// U+FFFD.
std::string escapeAttributeValue(std::string_view text);

// Decimal digits, "-" for a negative value.
std::string integerText(std::int64_t value);

// Whole values as integers, anything else with two decimals ("0.50", "-1.25"). Not-a-number
// and the infinities come out as "nan", "inf" and "-inf"; the serializer never writes them.
std::string numberText(double value);

// Nearest integer, halves away from zero. Nothing for a value that is not finite.
std::optional<std::string> roundedNumberText(double value);

// `decimals` digits after the point, as printf("%.*f") in the C locale. Nothing for a value
// that is not finite.
std::optional<std::string> fixedNumberText(double value, int decimals);

// UTC with milliseconds: "2024-03-05T14:07:09.250Z".
std::string dateText(Date date);

}  // namespace vt
