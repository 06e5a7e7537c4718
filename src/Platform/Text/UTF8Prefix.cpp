// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Text/UTF8Prefix.h"

namespace vt::platform {

std::string_view utf8Prefix(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) return text;
    // The byte after the cut must start a character; back off while it continues one.
    std::size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

}  // namespace vt::platform
