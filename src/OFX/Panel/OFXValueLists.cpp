// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Panel/OFXValueLists.h"

#include "Platform/Foundation/NumberText.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace vt {
namespace {

// Reads, compares and formats the loosely typed value lists of parameters, and parses what comes
// from controls. Two grades of equality serve different ends: ofxValueListsEqual and
// ofxValueMapsEqual compare exact texts, while ofxOverrides allows a small numeric tolerance. Both
// rest on ofxValueText, the second only for elements that are not both numbers. Bad input yields a
// fallback such as 0 or an empty list, not an error.
std::optional<double> numberOf(const Value& element) {
    if (element.isBool()) return *element.asBool() ? 1.0 : 0.0;
    return element.asDouble();
}

bool elementsClose(const Value& a, const Value& b) {
    const auto x = numberOf(a);
    const auto y = numberOf(b);
    if (x && y) return std::fabs(*x - *y) < 0.00005;
    return ofxValueText(a) == ofxValueText(b);
}

}  // namespace

// The reference leads into the map or to one shared empty list, so a caller that is about to
// change the entry must copy it first.
const ValueArray& ofxValueList(const ValueMap& map, const std::string& name) {
    static const ValueArray empty;
    const auto it = map.find(name);
    if (it == map.end()) return empty;
    const ValueArray* list = it->second.asArray();
    return list ? *list : empty;
}

// Integer 3 and double 3.0 both give "3", so a change of number type alone does not make these two
// differ.
std::string ofxValueText(const Value& element) {
    if (const std::string* text = element.asString()) return *text;
    if (element.isBool()) return *element.asBool() ? "1" : "0";
    if (element.isInteger()) return std::to_string(*element.asInt());
    if (element.isDouble()) {
        const double x = *element.asDouble();
        if (std::isnan(x)) return "nan";
        if (std::isinf(x)) return x < 0 ? "-inf" : "inf";
        // Shortest text that reads back as the same double, like a number object's description.
        char buffer[64];
        // The shortest form of a double takes at most 24 characters, so the buffer suffices. No
        // terminator is written, hence the string is built from the end pointer.
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, x);
        return std::string(buffer, result.ptr);
    }
    return {};
}

bool ofxValueListsEqual(const ValueArray& a, const ValueArray& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ofxValueText(a[i]) != ofxValueText(b[i])) return false;
    }
    return true;
}

bool ofxValueMapsEqual(const ValueMap& a, const ValueMap& b) {
    if (a.size() != b.size()) return false;
    // Walking both maps in step relies on equal sets of names being iterated in the same order.
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
        if (ia->first != ib->first) return false;
        const ValueArray* la = ia->second.asArray();
        const ValueArray* lb = ib->second.asArray();
        if (!la || !lb) {
            if (ia->second != ib->second) return false;
            continue;
        }
        if (!ofxValueListsEqual(*la, *lb)) return false;
    }
    return true;
}

ValueMap ofxOverrides(const ValueMap& values, const ValueMap& defaults) {
    ValueMap overrides;
    for (const auto& [name, value] : values) {
        const ValueArray& list = ofxValueList(values, name);
        // A name without a default reads as an empty list, so any non-empty value for it becomes
        // an override.
        const ValueArray& fallback = ofxValueList(defaults, name);
        bool same = list.size() == fallback.size();
        for (std::size_t i = 0; same && i < list.size(); ++i) same = elementsClose(list[i], fallback[i]);
        if (!same) overrides[name] = value;
    }
    return overrides;
}

std::int64_t ofxRoundedInt64(double x) {
    if (std::isnan(x)) return 0;
    constexpr double limit = 9223372036854775807.0;  // 2^63, the first double past the range
    // The limits are tested before the cast because converting a double outside the integer's
    // range is undefined. Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
    if (x >= limit) return std::numeric_limits<std::int64_t>::max();
    if (x < -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(std::round(x));
}

std::string formatOFXNumber(bool integer, double x) {
    if (integer) return std::to_string(ofxRoundedInt64(x));
    std::string text = platform::fixedDecimalText(x, 4);
    // Without a decimal point the trimming below would eat significant zeros and turn "100" into
    // "1".
    if (text.find('.') == std::string::npos) return text;
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// Leading blanks and a plus sign are removed because from_chars accepts neither. It reads as far
// as the number goes, so "12px" gives 12, while "inf" is refused as not finite and gives 0.
double ofxTypedNumber(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n')) text.remove_prefix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double x = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), x);
    if (result.ec != std::errc() || !std::isfinite(x)) return 0;
    return x;
}

// Splits at the last hash sign: "gain#2" gives "gain" and 2, "a#b#1" gives "a#b" and 1. If the
// part after it is not wholly a number, it is still cut off and the index stays 0.
OFXControlIdentifier parseControlIdentifier(std::string_view identifier) {
    const std::size_t hash = identifier.rfind('#');
    if (hash == std::string_view::npos) return {std::string(identifier), 0};
    OFXControlIdentifier parsed{std::string(identifier.substr(0, hash)), 0};
    const std::string_view digits = identifier.substr(hash + 1);
    int index = 0;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), index);
    if (result.ec == std::errc() && result.ptr == digits.data() + digits.size()) parsed.index = index;
    return parsed;
}

}  // namespace vt
