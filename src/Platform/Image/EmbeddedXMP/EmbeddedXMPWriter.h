// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"

#include <filesystem>
#include <string_view>

namespace vt::platform {

// Puts an XMP packet into a copy of an image file without touching its image data: the
// JPEG APP1 segment (and any extended-XMP segments of the old packet) or the PNG iTXt chunk
// is replaced, or inserted near the start of the file; a TIFF (".tif" or ".tiff", never a
// TIFF-based RAW file) gets tag 700 in its first directory. Every other byte of the
// source, EXIF and colour profile included, is kept.
class EmbeddedXMPWriter {
public:
    // Writes the copy to `destination` (created or replaced; the caller moves it into place).
    // EILSEQ for a file that is not one of the three kinds, EFBIG for a packet that does not
    // fit (64 KiB in JPEG, kMaxEmbeddedXMPSize elsewhere), the system's error number when
    // the source cannot be read or the copy written.
    static Status writeCopy(const std::filesystem::path& source, const std::filesystem::path& destination,
                            std::string_view packet);
};

}  // namespace vt::platform
