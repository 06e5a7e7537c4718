// SPDX-License-Identifier: GPL-3.0-or-later
#include "GalleryServer/ContentSniffer.h"

#include "Platform/Image/ImageFormat.h"

namespace vt::gallery {

// Translates the image format that detectImageFormat() finds in the leading bytes into the MIME
// type to announce, or into nothing when the format has no type here.
std::optional<std::string_view> sniffedImageType(std::string_view head) {
    using platform::ImageFormat;
    switch (platform::detectImageFormat(reinterpret_cast<const std::uint8_t*>(head.data()), head.size())) {
    case ImageFormat::jpeg: return "image/jpeg";
    case ImageFormat::png: return "image/png";
    case ImageFormat::webp: return "image/webp";
    case ImageFormat::gif: return "image/gif";
    case ImageFormat::heic: return "image/heic";
    case ImageFormat::bmp: return "image/bmp";
    // Both formats leave the switch and end in the nullopt below.
    case ImageFormat::tiff:
    case ImageFormat::unknown: break;
    }
    return std::nullopt;
}

}  // namespace vt::gallery
