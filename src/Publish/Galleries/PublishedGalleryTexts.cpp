// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/Galleries/PublishedGalleryTexts.h"

#include <unicode/udat.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <chrono>
#include <vector>

namespace vt {

// Builds the English texts of a gallery row and the window's footer from plain values, without
// keeping state. The details line joins the photo, size and date texts, and only the date follows
// a locale. Counts are written as bare digits, so 1200 gives "1200 photos".
std::string publishedGalleryPhotoPhrase(std::int64_t photoCount) {
    if (photoCount == 1) return "1 photo";
    return std::to_string(photoCount) + " photos";
}

std::string publishedGallerySizeText(PublishSizeOption size) {
    switch (size) {
        case PublishSizeOption::web: return "Web " + std::to_string(2048) + " px";
        case PublishSizeOption::fullRes: return "Full resolution";
        case PublishSizeOption::original: return "Original files";
    }
    // Reached only by a value outside the enumeration, which gives an empty text.
    return {};
}

std::string publishedGalleryDateText(Date date, const char* locale) {
    UErrorCode status = U_ZERO_ERROR;
    // ICU takes the time style before the date style. The null zone means the default time zone,
    // and a null locale falls back to ICU's default one.
    UDateFormat* format = udat_open(UDAT_SHORT, UDAT_MEDIUM, locale ? locale : uloc_getDefault(), nullptr, -1,
                                    nullptr, -1, &status);
    if (U_FAILURE(status)) return {};
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    std::vector<UChar> buffer(64);
    int32_t length = udat_format(format, UDate(ms), buffer.data(), int32_t(buffer.size()), nullptr, &status);
    // On overflow ICU still returns the full length, so a text of 70 units is formatted again into
    // 71, one of them for the terminator. The status must be reset first, because ICU calls do
    // nothing when handed a failure.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        buffer.resize(std::size_t(length) + 1);
        length = udat_format(format, UDate(ms), buffer.data(), int32_t(buffer.size()), nullptr, &status);
    }
    // Closed before the status is checked, so a failed format releases the formatter too.
    udat_close(format);
    if (U_FAILURE(status)) return {};
    // One UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair four for its two
    // units. 20 units therefore get 61 bytes, terminator included, and the string is cut to the
    // written length afterwards.
    std::string out(std::size_t(length) * 3 + 1, '\0');
    int32_t written = 0;
    u_strToUTF8(out.data(), int32_t(out.size()), &written, buffer.data(), length, &status);
    if (U_FAILURE(status)) return {};
    out.resize(std::size_t(written));
    return out;
}

std::string publishedGalleryDetailsLine(const PublishedGalleryEntry& entry, const char* locale) {
    return publishedGalleryPhotoPhrase(entry.photoCount) + " · " + publishedGallerySizeText(entry.sizeOption) +
           " · " + publishedGalleryDateText(entry.createdAt, locale);
}

std::string publishedGalleriesFooterText(std::size_t count) {
    if (count == 1) return "1 gallery";
    return std::to_string(static_cast<long long>(count)) + " galleries";
}

std::optional<PublishedGalleryBadge> publishedGalleryBadge(const PublishedGalleryEntry& entry) {
    using Tint = PublishedGalleryBadge::Tint;
    switch (entry.kind) {
        case PublishedGalleryKind::webLink: return PublishedGalleryBadge{"web link (legacy)", Tint::secondary};
        case PublishedGalleryKind::publicWeb: return PublishedGalleryBadge{"public web page", Tint::orange};
        case PublishedGalleryKind::iCloudShare:
            if (entry.linkAccess == PublishLinkAccess::invitedOnly)
                return PublishedGalleryBadge{"invited only", Tint::orange};
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace vt
