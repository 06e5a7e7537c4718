// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Value.h"

#include <optional>
#include <string>
#include <vector>

namespace vt {

// How the parameter panel reads a parameter description of the host: missing or ill-typed
// keys take the defaults given here.
namespace ofxDescription {

// "name" / "type" when they are texts, else null.
const std::string* name(const Value& description);
const std::string* type(const Value& description);
// "label" when it is a text, else the name.
std::string label(const Value& description);
// "hint" when it is a text, else empty.
std::string hint(const Value& description);
// "enabled" when it is a boolean, else true; "secret" when a boolean, else false.
bool enabled(const Value& description);
bool secret(const Value& description);
// The list under `key` when it is a list of texts (the group path, options, enums).
std::optional<std::vector<std::string>> texts(const Value& description, const std::string& key);
// "options" when a list of texts, else empty.
std::vector<std::string> options(const Value& description);

bool isIntegerType(const std::string& type);
// "OfxParamTypeString", "OfxParamTypeCustom", "OfxParamTypeStrChoice", "OfxParamTypeChoice".
bool isStringType(const std::string& type);
// 3 for a type ending in "3D", 2 for "2D", else 1.
int componentCount(const std::string& type);

}  // namespace ofxDescription

// A numeric component's slider range: the description's "min" and "max" when they make a
// range, else a range around the value, kept within ±1 000 000. An integer parameter with
// at most 100 steps gets one tick mark per whole number and snaps to them.
struct OFXSliderRange {
    double lo = 0;
    double hi = 1;
    int tickMarks = 0;  // 0: continuous

    static OFXSliderRange of(const Value& description, int component, double value, bool integer);
};

// Component i of the description's `key` ("min" or "max") read as a list of numbers: element
// i, else element 0; absent when the key is missing, not a list of numbers or not finite.
std::optional<double> rangeBound(const std::string& key, const Value& description, int component);

}  // namespace vt
