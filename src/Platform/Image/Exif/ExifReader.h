// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Foundation/Value.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace vt::platform {

// The metadata side of image files: the property dictionary of the first image (keys in
// ImagePropertyKeys.h), and whether a file carries metadata at all (the XMP packet itself is
// EmbeddedXMPReader's). JPEG, PNG, TIFF, WebP, GIF and BMP sizes and
// colour facts come from ImageSource, their EXIF from exiv2; HEIC's EXIF comes from the
// block libheif hands out; camera RAW files (the TIFF-based ones, CR3 and the others exiv2
// knows) take size, orientation and embedded profile from exiv2 as well. Every call is
// independent and may run on any thread; nothing throws.
class ExifReader {
public:
    // Fails when the file cannot be read (the system's error number) or no reader knows its
    // content (EILSEQ).
    static Result<ValueMap> imageProperties(const std::filesystem::path& path);

    // The "{Exif}" and "{TIFF}" dictionaries of a TIFF-structured EXIF block (starting with
    // "II" or "MM", or with "Exif\0\0" before it); each present only when the block has that
    // directory. Empty for a block that does not decode.
    static ValueMap exifDictionaries(const std::uint8_t* data, std::size_t size);

    // True when the file carries any EXIF, IPTC or XMP metadata.
    static bool hasEmbeddedMetadata(const std::filesystem::path& path);
};

}  // namespace vt::platform
