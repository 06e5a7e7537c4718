// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Text/UTF8Validity.h"

#include <cstddef>
#include <cstdint>

namespace vt::platform {

// Walks the bytes one sequence at a time: the lead byte fixes the length, continuation bytes add
// six bits each, and the decoded value is then checked against its allowed range.
bool isValidUTF8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        // Runs of ASCII are by far the most common content.
        if (lead < 0x80) {
            ++i;
            continue;
        }
        int length = 0;
        std::uint32_t value = 0;
        // C0 and C1 could only start overlong forms, so they are refused along with stray
        // continuation bytes.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            value = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            value = lead & 0x07;
        } else {
            return false;
        }
        // Keeps the reads below inside the text when a sequence is cut short.
        if (bytes.size() - i < static_cast<std::size_t>(length)) return false;
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            value = (value << 6) | (next & 0x3F);
        }
        // Refuses overlong forms, surrogates and values past U+10FFFF: E0 80 AF decodes to 0x2F,
        // below 0x800.
        if ((length == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) ||
            (length == 4 && (value < 0x10000 || value > 0x10FFFF)))
            return false;
        i += length;
    }
    return true;
}

}  // namespace vt::platform
