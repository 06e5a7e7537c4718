// SPDX-License-Identifier: GPL-3.0-or-later
#include "RawBridge/FixedString.h"

#include <cstring>

namespace vt {

void copy_fixed_string(char (&destination)[64], std::string_view text) {
    std::memset(destination, 0, sizeof destination);
    size_t cut = text.size();
    if (cut > 63) {
        cut = 63;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
            --cut;
        }
    }
    std::memcpy(destination, text.data(), cut);
}

}  // namespace vt
