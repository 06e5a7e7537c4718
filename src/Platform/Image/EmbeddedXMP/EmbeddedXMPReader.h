// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace vt::platform {

// Larger packets are not read (nor written).
inline constexpr std::size_t kMaxEmbeddedXMPSize = 16 * 1024 * 1024;

// Finds the XMP packet that an image file carries itself, by walking the container's
// structure (never the image data): JPEG APP1 "http://ns.adobe.com/xap/1.0/", PNG iTXt
// "XML:com.adobe.xmp" (compressed or not), TIFF tag 700 in the first directory (either byte
// order, classic or BigTIFF, so also TIFF-based RAW files), WebP "XMP " chunk, HEIF metadata
// of type "mime" with content type "application/rdf+xml". The container is recognised by
// content. JPEG extended-XMP segments are not joined: only the main packet is returned.
// Nothing is ever synthesised from EXIF. Safe on any thread; never throws.
class EmbeddedXMPReader {
public:
    // The packet as stored, without trailing NUL padding; nothing when the file has none,
    // cannot be read, is damaged where the packet would be, or the packet is larger than
    // kMaxEmbeddedXMPSize.
    static std::optional<std::string> read(const std::filesystem::path& path);
};

}  // namespace vt::platform
