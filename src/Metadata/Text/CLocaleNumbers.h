// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vt {

// The whole text read as a floating-point number the way strtod reads it in the C locale,
// whatever the process locale: an optional sign, decimal digits with an optional fraction
// and exponent, hexadecimal ("0x1.8p3"), "inf", "infinity" and "nan". Nothing for the empty
// text, leading white space or any character left over. The result may be infinite or NaN;
// callers that store it decide whether to keep such values.
std::optional<double> parseCDouble(std::string_view text);
std::optional<float> parseCFloat(std::string_view text);

// The whole text as decimal digits with an optional leading "+" or "-", within the signed
// 64-bit range; nothing otherwise (a sign alone, a fraction, white space, an overflow).
std::optional<std::int64_t> parseDecimalInteger(std::string_view text);

}  // namespace vt
