// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/LUTLibrary/LUTName.h"

#include "Platform/Text/LocalizedStandardCompare.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <string>
#include <utility>

namespace vt {

namespace {

// Reduces LUT names to a comparable key and orders file names for display. A name is converted to
// UTF-16, trimmed, stripped of a "cube" extension, lowercased and converted back to UTF-8, so
// names differing only in those respects give the same key. The conversion helpers size their
// buffers for the worst case up front and give an empty string when ICU reports a failure.
std::u16string toUTF16(std::string_view text) {
    std::u16string out(text.size() + 1, u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &length,
                         text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return out;
}

std::string toUTF8(std::u16string_view text) {
    // One UTF-16 unit becomes at most three bytes; a surrogate pair is two units and needs only
    // four. The extra byte leaves room for the terminator.
    std::string out(text.size() * 3 + 1, '\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length,
                       reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()), 0xFFFD,
                       nullptr, &status);
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return out;
}

// Trims Unicode white space (line breaks included) at both ends.
std::u16string_view trimmed(std::u16string_view text) {
    // U16_PREV steps back over a whole code point, so a surrogate pair is never split; the index
    // returned is where that code point starts.
    auto codePointBefore = [&](std::size_t end) {
        UChar32 c;
        int32_t i = static_cast<int32_t>(end);
        U16_PREV(text.data(), 0, i, c);
        return std::pair<UChar32, std::size_t>(c, static_cast<std::size_t>(i));
    };
    std::size_t begin = 0;
    while (begin < text.size()) {
        UChar32 c;
        int32_t next = static_cast<int32_t>(begin);
        U16_NEXT(text.data(), next, static_cast<int32_t>(text.size()), c);
        if (!u_isUWhiteSpace(c)) break;
        begin = static_cast<std::size_t>(next);
    }
    std::size_t end = text.size();
    // Stopping at begin matters for text that is all white space: begin has then reached the end,
    // and the result is empty.
    while (end > begin) {
        const auto [c, previous] = codePointBefore(end);
        if (!u_isUWhiteSpace(c)) break;
        end = previous;
    }
    return text.substr(begin, end - begin);
}

std::u16string lowercased(std::u16string_view text) {
    // Lowercasing can lengthen text: U+0130 becomes "i" plus a combining dot, two units from one.
    // Hence the doubled buffer.
    std::u16string out(text.size() * 2 + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = u_strToLower(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                                        reinterpret_cast<const UChar*>(text.data()),
                                        static_cast<int32_t>(text.size()), "", &status);
    out.resize(U_SUCCESS(status) ? static_cast<std::size_t>(length) : 0);
    return out;
}

}  // namespace

std::string normalizedLUTName(std::string_view name) {
    // Owns the characters that the views below point into, so it must outlive them.
    const std::u16string wide = toUTF16(name);
    std::u16string_view text = trimmed(wide);
    // The extension belongs to the last path component only.
    const std::size_t slash = text.rfind(u'/');
    const std::size_t dot = text.rfind(u'.');
    const std::size_t componentStart = slash == std::u16string_view::npos ? 0 : slash + 1;
    // Traced: "Film.Look.CUBE" loses its last extension and becomes "film.look", while in
    // "v1.2/film" the dot lies before the last component and stays.
    if (dot != std::u16string_view::npos && dot > componentStart) {  // ".cube" alone is a name
        const std::u16string_view extension = text.substr(dot + 1);
        // Other endings belong to the name: "look.v2" stays whole.
        if (lowercased(extension) == u"cube") text = text.substr(0, dot);
    }
    return toUTF8(lowercased(text));
}

// The result is a view into the caller's text. Trailing slashes do not count, so "/a/b/" gives
// "b", and a path of slashes alone gives "/".
std::string_view lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    if (path == "/") return path;
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Byte order only breaks ties, so "A.cube" comes before "a.cube" whatever order the folder listed
// them in.
bool lutFileNameLess(std::string_view a, std::string_view b) {
    if (const int order = platform::localizedCaseInsensitiveCompare(a, b); order != 0) return order < 0;
    return a < b;  // names equal but for case: a fixed order all the same
}

}  // namespace vt
