// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Instance/OFXParameterValues.h"

#include "OFX/ABI/OfxParam.h"
#include "Platform/Foundation/JSON.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

namespace vt {

namespace {

// Fills and changes a parameter's real, integer and text lists and converts loosely typed elements
// for them. setFromArray chooses the reading by the parameter's kind, through realOf, integerOf,
// textOf or choiceIndex, and numbers given as text go to the local parsers. A Snapshot taken
// before the writes lets setFromArray and resetToDefault report whether anything changed. Doubles
// become integers through clampedInteger where a reading needs one: it turns NaN into 0 and
// saturates at the 32-bit limits, because casting a double outside that range is undefined.
std::int32_t clampedInteger(double value) {
    if (std::isnan(value)) return 0;
    if (value <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (value >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

std::string_view skipLeadingSpace(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\f' || text[i] == '\v'))
        ++i;
    return text.substr(i);
}

// The leading decimal number of a text, in the C locale whatever the process locale is.
double leadingReal(std::string_view text) {
    text = skipLeadingSpace(text);
    bool negative = false;
    // std::from_chars accepts no leading plus, so the sign is taken off by hand and applied to the
    // result.
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
        // std::from_chars does accept a minus of its own, so without this test "--5" would read as
        // 5 and "+-5" as -5; both give 0.
        if (!text.empty() && (text[0] == '+' || text[0] == '-')) return 0.0;
    }
    double value = 0.0;
    // Parsing stops at the first character that does not fit, so "12.5px" gives 12.5, while "px"
    // gives 0 through the error test below.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed | std::chars_format::scientific);
    if (result.ec == std::errc::result_out_of_range) return negative ? -HUGE_VAL : HUGE_VAL;
    if (result.ec != std::errc()) return 0.0;
    return negative ? -value : value;
}

std::int32_t leadingInteger(std::string_view text) {
    text = skipLeadingSpace(text);
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        // The cap at 2^40 keeps the next multiplication by ten well inside 64 bits, yet lies above
        // the 32-bit range, so the clamp still saturates. "99999999999999" hits the cap and comes
        // out as 2147483647.
        value = std::min<std::int64_t>(value * 10 + (c - '0'), std::int64_t{1} << 40);
    }
    return clampedInteger(static_cast<double>(negative ? -value : value));
}

// The sizes are compared first because std::equal with three iterators would read past the end of
// a shorter second list.
template <class List>
bool sameList(const List& a, const List& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// Holds copies of the lists, not references, so it has to be built before the first write it is
// meant to detect.
struct Snapshot {
    std::vector<double> reals;
    std::vector<std::int32_t> integers;
    std::deque<std::string> texts;

    explicit Snapshot(const OFXParameter& p) : reals(p.reals), integers(p.integers), texts(p.texts) {}
    bool differsFrom(const OFXParameter& p) const {
        return !sameList(reals, p.reals) || !sameList(integers, p.integers) || !sameList(texts, p.texts);
    }
};

// Sets the list lengths in place, so that text addresses handed out for kept entries stay.
void resizeValues(OFXParameter& parameter, std::size_t count) {
    parameter.reals.resize(count);
    parameter.integers.resize(count);
    parameter.texts.resize(count);
}

}  // namespace

void OFXParameterValues::applyDefaults(OFXParameter& parameter) {
    const int components = parameter.kind.components;
    // A parameter with zero components still gets one entry. The component test in the loop keeps
    // that entry at 0, 0 and empty text.
    resizeValues(parameter, static_cast<std::size_t>(std::max(components, 1)));
    const OFXPropertySet& props = parameter.properties;
    const auto& realDefaults = props.reals(kOfxParamPropDefault);
    const auto& integerDefaults = props.integers(kOfxParamPropDefault);
    const auto& textDefaults = props.texts(kOfxParamPropDefault);
    for (std::size_t i = 0; i < parameter.reals.size(); ++i) {
        double x = 0.0;
        std::int32_t n = 0;
        std::string s;
        if (static_cast<int>(i) < components) {
            if (i < realDefaults.size()) {
                x = realDefaults[i];
                n = ofxRoundedInteger(x);
            }
            // An integer default wins for the integer list but reaches the real list only when
            // there are no real defaults. Real 2.5 with integer 3 gives 2.5 and 3; integer 3 alone
            // gives 3 and 3.
            if (i < integerDefaults.size()) {
                n = integerDefaults[i];
                if (realDefaults.empty()) x = n;
            }
            if (i < textDefaults.size()) s = textDefaults[i];
        }
        parameter.reals[i] = x;
        parameter.integers[i] = n;
        // An equal text is not assigned again, so the address of its characters stays valid for
        // whoever holds it.
        if (parameter.texts[i] != s) parameter.texts[i] = std::move(s);
    }
}

bool OFXParameterValues::resetToDefault(OFXParameter& parameter) {
    const Snapshot before(parameter);
    applyDefaults(parameter);
    return before.differsFrom(parameter);
}

bool OFXParameterValues::setFromArray(OFXParameter& parameter, const ValueArray& values) {
    const int components = parameter.kind.components;
    if (values.empty() || parameter.kind.kind == OFXValueKind::none) return false;
    // Growing comes before the snapshot, so added entries alone do not count as a change.
    parameter.growValues(static_cast<std::size_t>(components));
    const Snapshot before(parameter);
    // A short array leaves the remaining components as they are, and surplus elements are ignored.
    // Two values for a three-component parameter set components 0 and 1 only.
    const std::size_t count = std::min(static_cast<std::size_t>(components), values.size());
    const bool isChoice = parameter.type == kOfxParamTypeChoice;
    const bool isStringChoice = parameter.type == kOfxParamTypeStrChoice;
    for (std::size_t i = 0; i < count; ++i) {
        const Value& element = values[i];
        switch (parameter.kind.kind) {
        case OFXValueKind::real: {
            const double x = realOf(element);
            parameter.reals[i] = x;
            parameter.integers[i] = ofxRoundedInteger(x);
            break;
        }
        case OFXValueKind::integer: {
            if (isChoice && element.isString()) {
                const int index = choiceIndex(parameter, *element.asString());
                // An unknown choice text leaves this component unchanged; the break leaves the
                // switch, and the loop goes on with the next element.
                if (index < 0) break;
                parameter.integers[i] = index;
                parameter.reals[i] = index;
                break;
            }
            const std::int32_t n = integerOf(element);
            parameter.integers[i] = n;
            parameter.reals[i] = n;
            break;
        }
        case OFXValueKind::text: {
            std::string text = textOf(element);
            // The text is stored whether or not it is a known choice. The integer and real entries
            // move only when it has an index.
            if (isStringChoice) {
                const int index = choiceIndex(parameter, text);
                if (index >= 0) {
                    parameter.integers[i] = index;
                    parameter.reals[i] = index;
                }
            }
            if (parameter.texts[i] != text) parameter.texts[i] = std::move(text);
            break;
        }
        case OFXValueKind::none:
            break;
        }
    }
    return before.differsFrom(parameter);
}

int OFXParameterValues::choiceIndex(const OFXParameter& parameter, std::string_view text) {
    if (text.empty()) return -1;
    // The enum strings are searched first, with exact comparison. With enums "a", "b" and options
    // "b", "c", the text "b" gives 1 from the enums and "c" gives 1 from the options.
    for (const char* list : {kOfxParamPropChoiceEnum, kOfxParamPropChoiceOption}) {
        const auto& texts = parameter.properties.texts(list);
        const auto it = std::find(texts.begin(), texts.end(), text);
        if (it != texts.end()) return static_cast<int>(it - texts.begin());
    }
    return -1;
}

std::string OFXParameterValues::choiceText(const OFXPropertySet& properties, std::int64_t index) {
    if (index < 0) return {};
    const auto i = static_cast<std::size_t>(index);
    const auto& enums = properties.texts(kOfxParamPropChoiceEnum);
    // The fallback works per index: with two enum strings and three options, index 2 gives the
    // third option.
    if (i < enums.size()) return enums[i];
    const auto& options = properties.texts(kOfxParamPropChoiceOption);
    if (i < options.size()) return options[i];
    return {};
}

double OFXParameterValues::realOf(const Value& element) {
    if (const auto b = element.asBool()) return *b ? 1.0 : 0.0;
    if (element.isNumber()) return element.asDouble().value_or(0.0);
    if (const std::string* text = element.asString()) return leadingReal(*text);
    return 0.0;
}

std::int32_t OFXParameterValues::integerOf(const Value& element) {
    if (const auto b = element.asBool()) return *b ? 1 : 0;
    if (element.isInteger()) {
        const std::int64_t n = *element.asInt();
        return clampedInteger(static_cast<double>(std::clamp<std::int64_t>(n, INT32_MIN, INT32_MAX)));
    }
    // Truncation goes toward zero, so -2.7 gives -2; NaN passes through and becomes 0 in
    // clampedInteger.
    if (element.isDouble()) return clampedInteger(std::trunc(*element.asDouble()));
    if (const std::string* text = element.asString()) return leadingInteger(*text);
    return 0;
}

// Booleans are tested before the JSON fallback so that they read "1" or "0" rather than true or
// false. Null has its own marker, and numbers, arrays and the rest become compact JSON.
std::string OFXParameterValues::textOf(const Value& element) {
    if (const std::string* text = element.asString()) return *text;
    if (const auto b = element.asBool()) return *b ? "1" : "0";
    if (element.isNull()) return "<null>";
    return platform::toJSON(element, {.pretty = false});
}

}  // namespace vt
