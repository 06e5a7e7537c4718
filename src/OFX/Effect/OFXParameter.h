// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "OFX/ABI/OfxParam.h"
#include "OFX/Effect/OFXParameterKind.h"
#include "OFX/Property/OFXPropertySet.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace vt {

// A real rounded to the nearest integer, halves away from zero; values beyond the 32-bit
// range are held at its ends and NaN gives 0.
std::int32_t ofxRoundedInteger(double value);

// One parameter of an effect object: its name and type, its property set, and its value
// kept three ways side by side (reals, integers, texts, of equal length) so that a plug-in
// reading it as any kind finds a value. The kind says which list is authoritative.
struct OFXParameter {
    OFXParameter(std::string name, std::string type);

    std::string name;
    std::string type;
    OFXParameterKind kind;
    OFXPropertySet properties;
    std::vector<double> reals;
    std::vector<std::int32_t> integers;
    std::deque<std::string> texts;  // a deque: addresses handed to the plug-in stay put

    // Grows the three lists to at least `count` entries (0.0, 0 and empty text).
    void growValues(std::size_t count);

    OfxParamHandle handle() { return reinterpret_cast<OfxParamHandle>(this); }
    static OFXParameter* fromHandle(OfxParamHandle handle) { return reinterpret_cast<OFXParameter*>(handle); }
};

}  // namespace vt
