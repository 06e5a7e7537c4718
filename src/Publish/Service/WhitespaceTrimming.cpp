// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/Service/WhitespaceTrimming.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace vt {

namespace {

// U+0085 (next line) is a line break without being white space to ICU.
bool isSpaceOrNewline(UChar32 c) { return c >= 0 && (u_isUWhiteSpace(c) || c == 0x85); }

}  // namespace

// Narrows a byte range from both ends, one code point at a time, and copies what is left between
// them.
std::string trimmingWhitespaceAndNewlines(const std::string& text) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    const int32_t length = static_cast<int32_t>(text.size());
    int32_t begin = 0, end = length;
    while (begin < end) {
        int32_t next = begin;
        UChar32 c;
        // Malformed bytes make c negative, which is not taken for a space, so trimming stops there
        // and keeps them.
        U8_NEXT(s, next, end, c);
        if (!isSpaceOrNewline(c)) break;
        begin = next;
    }
    // For text made only of white space begin has already reached end, so this loop is skipped and
    // the result is empty.
    while (end > begin) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(s, begin, previous, c);
        if (!isSpaceOrNewline(c)) break;
        end = previous;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace vt
