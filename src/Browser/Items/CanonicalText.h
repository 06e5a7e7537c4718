// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <string_view>

namespace vt {

// The canonically composed form (NFC) of UTF-8 text; invalid bytes become U+FFFD. Two texts
// are canonically equivalent exactly when their composed forms are equal byte for byte, and
// the byte order of composed forms is their order scalar by scalar.
std::string canonicallyComposed(std::string_view text);

}  // namespace vt
