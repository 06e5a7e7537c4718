// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Text/CLocaleNumbers.h"

#include <charconv>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <string>
#include <system_error>
#include <type_traits>

namespace vt {

namespace {

// Turns text into numbers under rules that the process locale cannot change; a text is used whole
// or gives nothing. For floating point, parseFloating takes the sign off, matches the words for
// infinity and NaN itself and hands the rest to std::from_chars. Only a magnitude that from_chars
// reports as out of range goes on to outOfRangeValue, which asks strtof_l or strtod_l with a C
// locale object shared by all calls. parseDecimalInteger uses from_chars alone.
bool equalsIgnoringCase(std::string_view text, std::string_view lowerCase) {
    if (text.size() != lowerCase.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerCase[i]) return false;
    }
    return true;
}

bool isNotANumberText(std::string_view text) {
    // The length test comes first so that the three-character prefix exists. After it, a lone "("
    // fails the closing test, so size() - 2 below cannot wrap, and "nan()" passes with nothing to
    // check.
    if (text.size() < 3 || !equalsIgnoringCase(text.substr(0, 3), "nan")) return false;
    std::string_view rest = text.substr(3);
    if (rest.empty()) return true;
    // "nan(chars)" with letters, digits and underscores between the parentheses.
    if (rest.front() != '(' || rest.back() != ')') return false;
    for (char c : rest.substr(1, rest.size() - 2)) {
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
        if (!ok) return false;
    }
    return true;
}

locale_t cLocale() {
    // Made once on the first call and kept for the life of the process. newlocale can fail and
    // give zero, which outOfRangeValue checks before use.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return locale;
}

// Out-of-range magnitudes: strtod gives infinity on overflow and a tiny or zero value on
// underflow. Only short texts are handed to it, so a hostile packet cannot make it crawl.
template <class T>
std::optional<T> outOfRangeValue(std::string_view text) {
    if (text.size() > 1000 || cLocale() == static_cast<locale_t>(0)) return std::nullopt;
    // The strto functions need a terminating zero, which a string_view does not promise.
    std::string copy(text);
    char* end = nullptr;
    T value;
    if constexpr (std::is_same_v<T, float>) {
        value = strtof_l(copy.c_str(), &end, cLocale());
    } else {
        value = strtod_l(copy.c_str(), &end, cLocale());
    }
    if (end != copy.c_str() + copy.size()) return std::nullopt;
    return value;
}

template <class T>
std::optional<T> parseFloating(std::string_view text) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    std::string_view body = text;
    if (body.front() == '+' || body.front() == '-') {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    // from_chars takes a minus sign of its own: a second sign must not get through.
    if (body.empty() || body.front() == '+' || body.front() == '-') return std::nullopt;

    T value{};
    if (equalsIgnoringCase(body, "inf") || equalsIgnoringCase(body, "infinity")) {
        value = std::numeric_limits<T>::infinity();
    } else if (isNotANumberText(body)) {
        value = std::numeric_limits<T>::quiet_NaN();
    } else {
        auto format = std::chars_format::general;
        if (body.size() >= 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
            // The hex format of from_chars does not accept the "0x" prefix. Without it "0x1.8p3"
            // is read as "1.8p3", 1.5 times 8, so 12. A sign after the prefix, as in "0x-1", is
            // refused here because from_chars would take the minus.
            body.remove_prefix(2);
            if (body.empty() || body.front() == '+' || body.front() == '-') return std::nullopt;
            format = std::chars_format::hex;
        }
        auto [ptr, error] = std::from_chars(body.data(), body.data() + body.size(), value, format);
        // Checked before the error code: on overflow the pointer still stands after the matched
        // number, so "1e999x" is refused here and never reaches the fallback.
        if (ptr != body.data() + body.size()) return std::nullopt;
        // Passes the original text with its sign and prefix, so the result is returned as it is
        // and not negated again: "-1e999" gives minus infinity.
        if (error == std::errc::result_out_of_range) return outOfRangeValue<T>(text);
        if (error != std::errc()) return std::nullopt;
    }
    // Negating the value keeps the sign of zero, so "-0" gives negative zero.
    return negative ? -value : value;
}

}  // namespace

std::optional<double> parseCDouble(std::string_view text) { return parseFloating<double>(text); }

std::optional<float> parseCFloat(std::string_view text) { return parseFloating<float>(text); }

std::optional<std::int64_t> parseDecimalInteger(std::string_view text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    // Keep a minus sign for from_chars, so that the most negative value still fits.
    std::string_view unsignedPart = digits;
    if (!unsignedPart.empty() && unsignedPart.front() == '-') unsignedPart.remove_prefix(1);
    // Also ensures that digits is not empty for the front() call below.
    if (unsignedPart.empty() || unsignedPart.front() < '0' || unsignedPart.front() > '9') return std::nullopt;
    if (digits.data() != text.data() && digits.front() == '-') return std::nullopt;  // "+-5"
    std::int64_t value = 0;
    auto [ptr, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
    return value;
}

}  // namespace vt
