// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Serialization/XMPValueText.h"

#include "Metadata/Text/UnicodeText.h"
#include "Platform/Foundation/ISO8601.h"

#include <array>
#include <charconv>
#include <cmath>

namespace vt {

namespace {

// Builds the text that goes into XMP attributes. Strings are repaired to valid UTF-8 and then
// escaped byte by byte. Numbers go through charsText, whose std::to_chars ignores the locale; the
// number functions differ in how they round and in what they do with values that are not finite.
constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

// 2^63: doubles at or above it (in magnitude) do not fit an int64.
constexpr double int64Limit = 9223372036854775808.0;

template <class Number, class... Format>
std::string charsText(Number value, Format... format) {
    // Wide enough for the fixed form of the largest double with a few decimals.
    std::array<char, 400> buffer;
    auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format...);
    // A text that does not fit the buffer comes back empty. The largest double takes 309 digits
    // before the point, so about 89 decimals still fit.
    if (error != std::errc{}) return {};
    return std::string(buffer.data(), end);
}

// A finite value without fraction: as int64 when it fits (so -0 reads "0"), else the exact
// digits of the double.
std::string wholeNumberText(double value) {
    // The lower bound is inclusive because -2^63 fits an int64, the upper one exclusive because
    // 2^63 does not; casting a value outside this range would be undefined.
    if (value >= -int64Limit && value < int64Limit) return integerText(static_cast<std::int64_t>(value));
    return charsText(value, std::chars_format::fixed, 0);
}

}  // namespace

std::string escapeAttributeValue(std::string_view text) {
    // Declared outside the branch because text may become a view of it and is read until the loop
    // ends.
    std::string repaired;
    if (!isValidUTF8(text)) {
        repaired = decodeUTF8Lossy(text);
        text = repaired;
    }
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        switch (c) {
        case '&': result += "&amp;"; break;
        case '<': result += "&lt;"; break;
        case '>': result += "&gt;"; break;
        case '"': result += "&quot;"; break;
        case '\t': result += "&#x9;"; break;
        case '\n': result += "&#xA;"; break;
        case '\r': result += "&#xD;"; break;
        default:
            // Tab, line feed and carriage return were taken by the cases above. Without the cast,
            // bytes from 0x80 up would count as negative where char is signed, and all non-ASCII
            // text would be replaced.
            if (static_cast<unsigned char>(c) < 0x20) {
                result += replacementCharacter;
            } else if (text.substr(i, 2) == "\xEF\xBF" && i + 2 < text.size() &&
                       (text[i + 2] == '\xBE' || text[i + 2] == '\xBF')) {
                result += replacementCharacter;  // U+FFFE and U+FFFF
                // Skips two of the three bytes; the loop's own step passes the third.
                i += 2;
            } else {
                result += c;
            }
        }
    }
    return result;
}

std::string integerText(std::int64_t value) { return charsText(value); }

std::string numberText(double value) {
    if (!std::isfinite(value)) return charsText(value);
    if (value == std::trunc(value)) return wholeNumberText(value);
    // Wholeness is tested before rounding, so 2.999 gives "3.00" while 3.0 gives "3".
    return charsText(value, std::chars_format::fixed, 2);
}

std::optional<std::string> roundedNumberText(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    // 2.5 gives "3", and -0.4 rounds to -0, which comes out as "0".
    return wholeNumberText(std::round(value));
}

std::optional<std::string> fixedNumberText(double value, int decimals) {
    if (!std::isfinite(value)) return std::nullopt;
    return charsText(value, std::chars_format::fixed, decimals);
}

std::string dateText(Date date) { return platform::formatISO8601(date, true); }

}  // namespace vt
