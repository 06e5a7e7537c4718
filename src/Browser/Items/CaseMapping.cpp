// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Items/CaseMapping.h"

#include <unicode/ustring.h>

#include <vector>

namespace vt {

namespace {

// Changes letter case along two paths: pure ASCII is mapped byte by byte in place, and anything
// else goes through `mapCase`, which converts to UTF-16, applies the ICU function it is given and
// converts back. ASCII keeps its length, while other text may grow or shrink.
bool isASCII(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

using MapFunction = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

std::string mapCase(std::string_view text, MapFunction map) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    std::vector<UChar> utf16(text.size() + 1);
    u_strFromUTF8WithSub(utf16.data(), static_cast<int32_t>(utf16.size()), &length, text.data(),
                         static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    // A case mapping grows a UTF-16 text at most threefold.
    std::vector<UChar> mapped(static_cast<std::size_t>(length) * 3 + 1);
    // "straße" enters as six units and, uppercased, leaves as the seven of "STRASSE", within the
    // nineteen reserved.
    const int32_t mappedLength = map(mapped.data(), static_cast<int32_t>(mapped.size()), utf16.data(), length, "", &status);
    std::string out(static_cast<std::size_t>(mappedLength) * 3 + 1, '\0');
    int32_t outLength = 0;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &outLength, mapped.data(), mappedLength, &status);
    // One check covers all three calls, since ICU functions do nothing once the status holds a
    // failure; the text then comes back unmapped.
    if (U_FAILURE(status)) return std::string(text);
    out.resize(static_cast<std::size_t>(outLength));
    return out;
}

}  // namespace

std::string uppercased(std::string_view text) {
    if (!isASCII(text)) return mapCase(text, u_strToUpper);
    std::string out(text);
    // The explicit range keeps the result independent of the C locale, unlike `std::toupper`.
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string lowercased(std::string_view text) {
    if (!isASCII(text)) return mapCase(text, u_strToLower);
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace vt
