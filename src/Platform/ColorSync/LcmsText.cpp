// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/ColorSync/LcmsText.h"

#include <vector>

namespace vt::platform::detail {

namespace {

// Fetches a profile's description from lcms2 as wide characters and converts it to UTF-8 one code
// point at a time. Surrogates and values above 0x10FFFF have no valid UTF-8 form, so they become
// U+FFFD.
void appendUTF8(std::string& out, char32_t c) {
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
    if (c > 0x10FFFF) c = 0xFFFD;
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string lcmsDescription(cmsHPROFILE profile) {
    if (!profile) return {};
    // With no buffer, lcms2 only reports the size needed, in bytes rather than characters.
    const cmsUInt32Number bytes = cmsGetProfileInfo(profile, cmsInfoDescription, "en", "US", nullptr, 0);
    if (bytes < sizeof(wchar_t)) return {};
    // The extra zero element ends the text even if lcms2 fills all the bytes it was offered.
    std::vector<wchar_t> wide(bytes / sizeof(wchar_t) + 1, L'\0');
    cmsGetProfileInfo(profile, cmsInfoDescription, "en", "US", wide.data(), bytes);
    std::string text;
    for (wchar_t w : wide) {
        if (w == L'\0') break;
        appendUTF8(text, static_cast<char32_t>(w));
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

}  // namespace vt::platform::detail
