// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/ImageFormat.h"

#include <algorithm>
#include <cstring>

namespace vt::platform {

namespace {

// Names an image format from the signature at the start of the data, and turns a format into its
// lower-case name. Each test checks the size before it compares, so short data falls through to
// unknown. HEIF has no fixed signature and is recognised by the brands in its leading box.
bool startsWith(const std::uint8_t* data, std::size_t size, const char* magic, std::size_t length) {
    return size >= length && std::memcmp(data, magic, length) == 0;
}

bool isHeifBrand(const std::uint8_t* brand) {
    // AVIF brands are in this list too, so such files are reported as heic.
    static const char* const kBrands[] = {"heic", "heix", "hevc", "hevx", "heim", "heis",
                                          "mif1", "msf1", "avif", "avis", "MiHB", "MiHE"};
    for (const char* b : kBrands) {
        if (std::memcmp(brand, b, 4) == 0) return true;
    }
    return false;
}

// An ISO base media file whose major or a compatible brand is a HEIF brand.
bool isHeif(const std::uint8_t* data, std::size_t size) {
    // Sixteen bytes cover the box size, "ftyp", the major brand and the minor version; compatible
    // brands follow from offset 16.
    if (size < 16 || std::memcmp(data + 4, "ftyp", 4) != 0) return false;
    const std::uint32_t boxSize = std::uint32_t(data[0]) << 24 | std::uint32_t(data[1]) << 16 |
                                  std::uint32_t(data[2]) << 8 | data[3];
    if (isHeifBrand(data + 8)) return true;
    // The box size comes from the file, so it is capped at the data at hand. A box of 24 bytes
    // gives two compatible brands, at offsets 16 and 20.
    const std::size_t end = std::min<std::size_t>(boxSize, size);
    for (std::size_t offset = 16; offset + 4 <= end; offset += 4) {
        if (isHeifBrand(data + offset)) return true;
    }
    return false;
}

}  // namespace

ImageFormat detectImageFormat(const std::uint8_t* data, std::size_t size) {
    if (data == nullptr) return ImageFormat::unknown;
    if (startsWith(data, size, "\xFF\xD8\xFF", 3)) return ImageFormat::jpeg;
    if (startsWith(data, size, "\x89PNG\r\n\x1A\n", 8)) return ImageFormat::png;
    // These signatures contain a zero byte, which is why lengths are passed explicitly. II is
    // little-endian and MM big-endian; the + forms are BigTIFF.
    if (startsWith(data, size, "II*\0", 4) || startsWith(data, size, "MM\0*", 4) ||
        startsWith(data, size, "II+\0", 4) || startsWith(data, size, "MM\0+", 4))
        return ImageFormat::tiff;
    if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0)
        return ImageFormat::webp;
    if (startsWith(data, size, "GIF87a", 6) || startsWith(data, size, "GIF89a", 6)) return ImageFormat::gif;
    if (startsWith(data, size, "BM", 2) && size >= 26) return ImageFormat::bmp;
    if (isHeif(data, size)) return ImageFormat::heic;
    return ImageFormat::unknown;
}

std::string imageFormatName(ImageFormat format) {
    switch (format) {
        case ImageFormat::jpeg: return "jpeg";
        case ImageFormat::png: return "png";
        case ImageFormat::tiff: return "tiff";
        case ImageFormat::webp: return "webp";
        case ImageFormat::gif: return "gif";
        case ImageFormat::bmp: return "bmp";
        case ImageFormat::heic: return "heic";
        case ImageFormat::unknown: break;
    }
    return "unknown";
}

}  // namespace vt::platform
