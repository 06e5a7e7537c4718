// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Values/NameValidation.h"

#include <cstdint>

namespace vt::cloud {

// Checks names and field keys byte by byte, decoding UTF-8 by hand and refusing at the first
// violation. The 255 limit counts bytes, not characters.
bool isValidName(std::string_view name) {
    if (name.empty() || name.size() > 255) return false;
    std::size_t i = 0;
    while (i < name.size()) {
        auto c = static_cast<unsigned char>(name[i]);
        std::uint32_t cp = 0;
        std::size_t len = 0;
        if (c < 0x80) { cp = c; len = 1; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
        else return false;
        // Catches a sequence cut off by the end of the name, before the loop below reads past it.
        if (i + len > name.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            auto cc = static_cast<unsigned char>(name[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: C3 A9 gives 3, then 3 * 64 + 41 = 233.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Overlong forms, surrogates and values past Unicode are not UTF-8.
        static constexpr std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        // C0 AF decodes to 0x2F, below the two-byte minimum 0x80, so it is refused.
        if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) return false;
        i += len;
    }
    return true;
}

bool isValidFieldKey(std::string_view key) {
    if (key.empty() || key.size() > 255) return false;
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    // Reading key[0] relies on the empty check above.
    if (!alpha(key[0])) return false;
    for (char c : key)
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '_') return false;
    return true;
}

}  // namespace vt::cloud
