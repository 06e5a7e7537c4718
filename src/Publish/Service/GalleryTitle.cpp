// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/Service/GalleryTitle.h"

#include "Platform/Text/WhitespaceTrimming.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <memory>
#include <vector>

namespace vt::GalleryTitle {

namespace {

// Turns a raw title into the text stored for a gallery. The title is trimmed, replaced by the
// default when nothing remains, and converted to UTF-16, the form the break iterator is given; the
// cut it yields is converted back to UTF-8. Both conversions call ICU twice, first for the length
// and then for the text.
std::u16string toUTF16(const std::string& text) {
    if (text.empty()) return {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // Malformed bytes become U+FFFD rather than losing the whole title.
    u_strFromUTF8WithSub(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
    std::u16string out(static_cast<std::size_t>(length), u'\0');
    // The sizing call leaves a buffer overflow error in status, and ICU functions do nothing when
    // handed a failed status, so it is cleared first.
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(out.data(), length, &length, text.data(), static_cast<int32_t>(text.size()), 0xFFFD, nullptr,
                         &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::string toUTF8(const char16_t* text, int32_t length) {
    if (length == 0) return {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = 0;
    u_strToUTF8WithSub(nullptr, 0, &needed, text, length, 0xFFFD, nullptr, &status);
    std::string out(static_cast<std::size_t>(needed), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), needed, &needed, text, length, 0xFFFD, nullptr, &status);
    if (U_FAILURE(status)) return {};
    return out;
}

}  // namespace

std::string galleryTitle(const std::string& title) {
    const std::string trimmed = platform::trimmingWhitespaceAndNewlines(title);
    if (trimmed.empty()) return untitled;
    const std::u16string text = toUTF16(trimmed);
    const auto* s = text.data();
    const int32_t begin = 0, end = static_cast<int32_t>(text.size());

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> characters(
        ubrk_open(UBRK_CHARACTER, "", s + begin, end - begin, &status), &ubrk_close);
    // Counted in UTF-16 units; stays the whole length for a shorter title or when the iterator
    // could not be opened.
    int32_t cut = end - begin;
    if (U_SUCCESS(status)) {
        std::size_t count = 0;
        // The first call gives the end of the first character, not 0, so boundary 200 ends
        // character 200; of 250 characters the last 50 go.
        for (int32_t boundary = ubrk_next(characters.get()); boundary != UBRK_DONE; boundary = ubrk_next(characters.get())) {
            if (++count == maximumCharacters) {
                cut = boundary;
                break;
            }
        }
    }
    return toUTF8(s + begin, cut);
}

}  // namespace vt::GalleryTitle
