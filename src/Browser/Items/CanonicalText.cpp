// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Items/CanonicalText.h"

#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <vector>

namespace vt {

// Composes UTF-8 text by way of UTF-16, the form ICU's normalizer works on. Pure ASCII returns
// early, and an ICU failure returns the input unchanged.
std::string canonicallyComposed(std::string_view text) {
    bool ascii = true;
    for (unsigned char c : text)
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) return std::string(text);  // ASCII is its own composed form

    UErrorCode status = U_ZERO_ERROR;
    const UNormalizer2* nfc = unorm2_getNFCInstance(&status);
    int32_t length = 0;
    // UTF-16 never needs more units than UTF-8 has bytes (four bytes become two units); the extra
    // one leaves room for a terminator.
    std::vector<UChar> utf16(text.size() + 1);
    u_strFromUTF8WithSub(utf16.data(), static_cast<int32_t>(utf16.size()), &length, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return std::string(text);
    // Composition never lengthens a text by more than a factor of three in UTF-16.
    std::vector<UChar> composed(static_cast<std::size_t>(length) * 3 + 1);
    const int32_t composedLength =
        unorm2_normalize(nfc, utf16.data(), length, composed.data(), static_cast<int32_t>(composed.size()), &status);
    // One UTF-16 unit takes at most three UTF-8 bytes. For "e" plus U+0301, two units compose to
    // one, giving a four-byte buffer of which two are used.
    std::string out(static_cast<std::size_t>(composedLength) * 3 + 1, '\0');
    int32_t outLength = 0;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &outLength, composed.data(), composedLength, &status);
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<std::size_t>(outLength));
    return out;
}

}  // namespace vt
