// SPDX-License-Identifier: GPL-3.0-or-later
#include "RawBridge/FixedString.h"

#include "Platform/Text/UTF8Prefix.h"

#include <cstring>

namespace vt {

// Zeroing the whole field first supplies the terminating NUL and clears stale bytes; at most 63
// bytes of text then follow.
void copy_fixed_string(char (&destination)[64], std::string_view text) {
    std::memset(destination, 0, sizeof destination);
    const std::string_view kept = platform::utf8Prefix(text, sizeof destination - 1);
    std::memcpy(destination, kept.data(), kept.size());
}

}  // namespace vt
