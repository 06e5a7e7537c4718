// SPDX-License-Identifier: GPL-3.0-or-later
// The per-container walkers behind EmbeddedXMPReader and EmbeddedXMPWriter.
#pragma once

#include "Platform/Image/EmbeddedXMP/FileRangeReader.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vt::platform::embedded_xmp {

enum class Container { unknown, jpeg, png, tiff, webp, heif };

// From the first bytes of a file (32 are enough).
Container containerOf(std::string_view head);

// "http://ns.adobe.com/xap/1.0/" and its NUL: the header of a JPEG XMP segment.
inline constexpr std::string_view kJPEGXMPHeader{"http://ns.adobe.com/xap/1.0/\0", 29};
// The header of a JPEG extended-XMP segment.
inline constexpr std::string_view kJPEGExtendedXMPHeader{"http://ns.adobe.com/xmp/extension/\0", 35};
// The keyword of a PNG XMP chunk, NUL included.
inline constexpr std::string_view kPNGXMPKeyword{"XML:com.adobe.xmp\0", 18};

std::optional<std::string> readJPEG(const FileRangeReader& file);
std::optional<std::string> readPNG(const FileRangeReader& file);
std::optional<std::string> readTIFF(const FileRangeReader& file);
std::optional<std::string> readWebP(const FileRangeReader& file);
std::optional<std::string> readHEIF(const std::filesystem::path& path);

// Packets are padded with NULs by some writers; the XML parser stops at them.
std::string withoutTrailingNULs(std::string packet);

inline std::uint16_t bigEndian16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(b[at]) << 8) | static_cast<unsigned char>(b[at + 1]));
}
inline std::uint32_t bigEndian32(std::string_view b, std::size_t at) {
    return (std::uint32_t{bigEndian16(b, at)} << 16) | bigEndian16(b, at + 2);
}
inline std::uint32_t littleEndian32(std::string_view b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

}  // namespace vt::platform::embedded_xmp
