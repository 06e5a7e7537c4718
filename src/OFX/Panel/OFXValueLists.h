// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vt {

// A parameter's value list is a Value array, one element per component (a number or a
// text); a value map holds one such array per parameter name. These compare and print
// them the way every user of parameter values does.

// The array stored under `name`, or an empty one when it is missing or not an array.
const ValueArray& ofxValueList(const ValueMap& map, const std::string& name);

// The text form of one element: 1 for the integer 1, 0.5 for the real 0.5, 2 for the real
// 2.0, the text itself for a text (booleans count as the numbers 1 and 0).
std::string ofxValueText(const Value& element);

// Same length and equal text forms element by element, no tolerance.
bool ofxValueListsEqual(const ValueArray& a, const ValueArray& b);
// The same names, each with lists equal by ofxValueListsEqual.
bool ofxValueMapsEqual(const ValueMap& a, const ValueMap& b);

// The entries of `values` whose list differs from the default list of the same name:
// numbers within 0.00005 of each other are equal, other elements by their text forms.
ValueMap ofxOverrides(const ValueMap& values, const ValueMap& defaults);

// Halves away from zero; not-a-number gives 0 and the ends of the 64-bit range hold
// values beyond them.
std::int64_t ofxRoundedInt64(double x);

// An integer parameter's number rounded and written as an integer; any other with "%.4f"
// and the trailing zeros and point removed: 0.5, 2, 1.2346, -0.
std::string formatOFXNumber(bool integer, double x);

// The leading number of a text typed into a field, 0 when it has none (C locale).
double ofxTypedNumber(std::string_view text);

// A control's identifier split at its last "#": "gain#1" is gain, 1; "look" is look, 0.
struct OFXControlIdentifier {
    std::string name;
    int index = 0;
};
OFXControlIdentifier parseControlIdentifier(std::string_view identifier);

}  // namespace vt
