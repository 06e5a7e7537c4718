// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace vt::platform {

// Bytes written as letters of an alphabet of 2^bitsPerLetter letters (64: base64url's, 32: a
// code's), most significant bits first; the last letter is padded with zero bits.
std::string bitLetters(std::string_view bytes, std::string_view alphabet, int bitsPerLetter);

}  // namespace vt::platform
