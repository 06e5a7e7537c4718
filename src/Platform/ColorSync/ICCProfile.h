// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vt::platform {

// The 128-byte ICC header and the tag count after it.
inline constexpr std::size_t kICCMinimumSize = 132;

// True when the bytes are at least a header and a tag count long and carry the profile file
// signature "acsp" at offset 36.
bool hasICCSignature(std::string_view bytes);

// The header's data colour space (bytes 16 to 19) as its four characters ("RGB ", "CMYK",
// "GRAY"…); empty when the bytes are too short for a header.
std::string iccDataColorSpace(std::string_view bytes);

// The profile's description in UTF-8 (English when the profile has several); nothing when
// the bytes are not a profile that lcms2 reads or the description is empty.
std::optional<std::string> iccProfileDescription(std::string_view bytes);

}  // namespace vt::platform
