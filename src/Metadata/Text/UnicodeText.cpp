// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Text/UnicodeText.h"

#include "Platform/Text/UTF8Validity.h"

#include <optional>

namespace vt {

namespace {

// Decodes UTF-8 one code point at a time, to replace ill-formed bytes and to trim white space.
// decodeAt holds the rules for well-formed sequences, and decodeBefore finds a candidate start and
// lets decodeAt confirm it, so both directions agree. trim walks inwards from both ends with a
// predicate and returns a view into the caller's bytes, valid only as long as they are. Validation
// alone goes to the platform function.
constexpr char32_t replacementCharacter = 0xFFFD;

// The defaults are the full continuation range; decodeAt passes narrower bounds for the second
// byte after certain lead bytes.
bool isContinuation(unsigned char byte, unsigned char low = 0x80, unsigned char high = 0xBF) {
    return byte >= low && byte <= high;
}

// Decodes the code point at `pos` and moves past it. On an ill-formed sequence it moves past
// the longest prefix that could have started a valid one (at least one byte) and returns
// nothing, which is how replacement characters are counted.
std::optional<char32_t> decodeAt(std::string_view bytes, std::size_t& pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    int length = 0;
    unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
    char32_t value = 0;
    // C0 and C1 are left out because they could only start overlong forms. They fall to the last
    // branch with stray continuation bytes and F5 to FF, and each counts as one ill-formed byte.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        // These bounds refuse forms that look complete but are not allowed: E0 below A0 is
        // overlong (under U+0800), and ED above 9F is a surrogate.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        // F0 below 90 is overlong (under U+10000), and F4 above 8F would pass U+10FFFF.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        ++pos;
        return std::nullopt;
    }
    std::size_t i = pos + 1;
    for (int k = 1; k < length; ++k, ++i) {
        bool ok = i < bytes.size() && (k == 1 ? isContinuation(byte(i), low, high) : isContinuation(byte(i)));
        if (!ok) {
            // Stops on the offending byte without consuming it, so it is decoded afresh. E2 82 41
            // gives one failure for the first two bytes, then "A".
            pos = i;
            return std::nullopt;
        }
        // Each step adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        value = (value << 6) | (byte(i) & 0x3F);
    }
    pos = i;
    return value;
}

// The code point that ends at `end` (exclusive), with its start; nothing when the bytes
// before `end` do not end with a well-formed sequence.
std::optional<char32_t> decodeBefore(std::string_view bytes, std::size_t end, std::size_t& start) {
    std::size_t first = end;
    // A sequence has at most four bytes, so the walk back over continuation bytes ends there, or
    // at the first byte of another kind.
    for (int back = 0; back < 4 && first > 0; ++back) {
        --first;
        if ((static_cast<unsigned char>(bytes[first]) & 0xC0) != 0x80) break;
    }
    std::size_t pos = first;
    auto value = decodeAt(bytes, pos);
    // The sequence must end exactly at `end`. For "A" followed by a stray 80 the walk reaches "A",
    // but decoding stops one byte short, so nothing is returned.
    if (!value || pos != end) return std::nullopt;
    start = first;
    return value;
}

bool isSpaceSeparator(char32_t c) {
    return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

bool isSpaceOrTab(char32_t c) { return c == '\t' || isSpaceSeparator(c); }

bool isWhitespaceOrNewline(char32_t c) {
    return isSpaceSeparator(c) || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

template <class Predicate>
std::string_view trim(std::string_view text, Predicate shouldTrim) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        auto c = decodeAt(text, next);
        // An ill-formed sequence ends the trimming and stays in the text. If all of it is trimmed,
        // begin reaches the end and the second loop does not run.
        if (!c || !shouldTrim(*c)) break;
        begin = next;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end;
        auto c = decodeBefore(text, end, start);
        if (!c || !shouldTrim(*c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

// Picks the shortest form by range; U+FFFD becomes EF BF BD. It does not refuse surrogates or
// values past U+10FFFF, so the caller must pass a valid code point.
void appendUTF8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

bool isValidUTF8(std::string_view bytes) { return platform::isValidUTF8(bytes); }

std::string decodeUTF8Lossy(std::string_view bytes) {
    std::string out;
    // Only a starting size: one bad byte becomes three, so the result can outgrow the input.
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t start = pos;
        auto c = decodeAt(bytes, pos);
        if (c) {
            // Well-formed sequences are copied byte for byte rather than encoded again.
            out.append(bytes.substr(start, pos - start));
        } else {
            appendUTF8(out, replacementCharacter);
        }
    }
    return out;
}

std::string_view trimWhitespaceAndNewlines(std::string_view text) { return trim(text, isWhitespaceOrNewline); }

std::string_view trimSpacesAndTabs(std::string_view text) { return trim(text, isSpaceOrTab); }

}  // namespace vt
