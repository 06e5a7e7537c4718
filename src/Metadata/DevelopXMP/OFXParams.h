// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vt {

// One value of an OpenFX plug-in parameter: a number or a text.
using OFXParamValue = std::variant<double, std::string>;
// Parameter name → its values, ordered by name.
using OFXParams = std::map<std::string, std::vector<OFXParamValue>>;

// Reads the parameter text stored in `crs:PBOFXParams`: entries "name=value,value,…" joined
// by ";", names and text values percent-encoded. Entries without "=" or with an empty name
// are skipped; a later entry for the same name replaces an earlier one.
OFXParams ofxParamsFromString(std::string_view text);

// "%" followed by two hexadecimal digits becomes that byte; every other byte stays. The
// result is read as UTF-8, ill-formed sequences replaced by U+FFFD.
std::string ofxPercentDecoded(std::string_view text);

// True when a value of the parameter text reads back as a number: not empty, beginning with
// a digit, "-", "+" or ".", and the whole of it a finite number in the C locale.
bool ofxTextLooksNumeric(std::string_view text);

}  // namespace vt
