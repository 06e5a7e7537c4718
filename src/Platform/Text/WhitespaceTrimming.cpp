// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Text/WhitespaceTrimming.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace vt::platform {

namespace {

// A malformed sequence decodes as a negative value: never white space.
bool isWhitespace(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

}  // namespace

// Walks inward from both ends, one whole UTF-8 character at a time, then copies what lies between.
std::string trimmingWhitespaceAndNewlines(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t begin = 0, end = length;
    while (begin < end) {
        int32_t next = begin;
        UChar32 c;
        // Decodes through a copy of the offset, so begin moves past a character only once it is
        // known to be white space.
        U8_NEXT(bytes, next, end, c);
        if (!isWhitespace(c)) break;
        begin = next;
    }
    // Text of nothing but white space was used up by the first loop, so this one is skipped and
    // the result is empty.
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(bytes, begin, previous, c);
        if (!isWhitespace(c)) break;
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

}  // namespace vt::platform
