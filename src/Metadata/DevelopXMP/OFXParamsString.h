// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/DevelopXMP/OFXParams.h"

#include <string>
#include <string_view>

namespace vt {

// Writes the parameter text that `ofxParamsFromString` reads: "name=value,value" entries in
// name order joined by ";", names and texts percent-encoded. Numbers are written "%.4f" less
// trailing zeros and point ("0.5", "2"; "-0" and non-finite values as "0"); a text that would
// read back as a number gets its first byte encoded ("12" → "%312"). Parameters without
// values are left out; no parameters give the empty text.
std::string ofxParamsString(const OFXParams& params);

// Bytes below 0x20 and "%", ",", ";", "=" become "%" and two upper-case hexadecimal digits;
// every other byte, UTF-8 included, is copied.
std::string ofxPercentEncoded(std::string_view text);

}  // namespace vt
