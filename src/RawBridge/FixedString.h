// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string_view>

namespace vt {

// Copies at most 63 bytes of UTF-8 text into a zeroed 64-byte field, cut back to a whole
// character, and NUL-terminates it.
void copy_fixed_string(char (&destination)[64], std::string_view text);

}  // namespace vt
