// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OFX/Effect/OFXParameter.h"
#include "Platform/Foundation/Value.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vt {

// The values of one instance parameter: defaults, changes from a caller's value array, and
// the readings of elements that came across the host interface. All three value lists move
// in step; "changed" means any list differs afterwards in length or in any element.
struct OFXParameterValues {
    // Sets the three lists from the parameter's "OfxParamPropDefault" entries.
    static void applyDefaults(OFXParameter& parameter);
    static bool resetToDefault(OFXParameter& parameter);
    // An empty array, or a parameter of kind none, changes nothing.
    static bool setFromArray(OFXParameter& parameter, const ValueArray& values);

    // -1 for empty text or a text in neither the enum nor the option strings.
    static int choiceIndex(const OFXParameter& parameter, std::string_view text);
    // The choice text at an index: the enum string there, else the option string, else "".
    static std::string choiceText(const OFXPropertySet& properties, std::int64_t index);

    // Element readings: numbers and booleans as such, texts by their leading decimal number
    // (0 when none), anything else 0. Integers take a number's integer part.
    static double realOf(const Value& element);
    static std::int32_t integerOf(const Value& element);
    // A text unchanged; anything else by its description.
    static std::string textOf(const Value& element);
};

}  // namespace vt
