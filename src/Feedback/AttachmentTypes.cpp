// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/AttachmentTypes.h"

#include <algorithm>
#include <array>
#include <utility>

namespace vt {

namespace {

// Answers questions about file types from three constant tables: which extensions are sent as they
// are, which need converting first, and which extension suits a MIME type. Each lookup is a linear
// scan for an exact match, and a miss is reported as nullopt or false. The two extension tables
// share no entry, so an extension is either sendable or convertible, not both.
constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kMimeTypeByExtension = {{
    {"png", "image/png"},
    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},
    {"gif", "image/gif"},
    {"webp", "image/webp"},
    {"svg", "image/svg+xml"},
}};

constexpr std::array<std::string_view, 9> kConvertibleImageExtensions = {
    "tiff", "tif", "heic", "heif", "bmp", "ico", "jp2", "jpe", "pict"};

// Several types may share an extension, as image/heic and image/heif do, but each type appears
// once, so the order of rows does not matter.
constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kExtensionByMimeType = {{
    {"image/png", "png"},
    {"image/jpeg", "jpg"},
    {"image/jpg", "jpg"},
    {"image/gif", "gif"},
    {"image/webp", "webp"},
    {"image/svg+xml", "svg"},
    {"image/tiff", "tiff"},
    {"image/heic", "heic"},
    {"image/heif", "heic"},
    {"image/bmp", "bmp"},
    {"application/pdf", "pdf"},
    {"application/postscript", "eps"},
    {"application/illustrator", "ai"},
    {"application/vnd.adobe.illustrator", "ai"},
}};

}  // namespace

// The comparison is case-sensitive: "png" matches, "PNG" does not.
std::optional<std::string> mimeTypeForSendableExtension(std::string_view extension) {
    for (const auto& [ext, mime] : kMimeTypeByExtension)
        if (ext == extension) return std::string(mime);
    return std::nullopt;
}

bool isConvertibleImageExtension(std::string_view extension) {
    return std::find(kConvertibleImageExtensions.begin(), kConvertibleImageExtensions.end(), extension) !=
           kConvertibleImageExtensions.end();
}

std::optional<std::string> fileExtensionForMimeType(const std::optional<std::string>& mime) {
    if (!mime) return std::nullopt;
    std::string lower = *mime;
    // Changes only ASCII letters, whatever the locale: "IMAGE/PNG" finds "png". Parameters are not
    // stripped, so "image/png; q=1" finds nothing.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    for (const auto& [type, ext] : kExtensionByMimeType)
        if (type == lower) return std::string(ext);
    return std::nullopt;
}

}  // namespace vt
