// SPDX-License-Identifier: GPL-3.0-or-later
#include "RawBridge/Utf8.h"

namespace vt {

// Walks the bytes once: ASCII advances by one, while a lead byte fixes the sequence length and the
// range of its second byte; later bytes need only the form 10xxxxxx. Empty input is valid.
bool isValidUtf8(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            // E0 80 80 would be an overlong U+0000, so the second byte starts at A0.
            if (b == 0xE0) low = 0xA0;
            if (b == 0xED) high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            if (b == 0xF0) low = 0x90;
            if (b == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // The length test must come first, since it keeps s[i + 1] within the input.
        if (n - i < length || s[i + 1] < low || s[i + 1] > high) {
            return false;
        }
        for (size_t k = 2; k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

}  // namespace vt
