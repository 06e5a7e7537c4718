// SPDX-License-Identifier: GPL-3.0-or-later
// What exiv2 reads from a file, in plain types; exiv2's own headers stay in ExivMetadata.cpp.
#pragma once

#include "Platform/Foundation/Value.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vt::platform::detail {

struct ExifDictionaries {
    std::optional<ValueMap> exif;  // the EXIF directory's tags, when it has one
    std::optional<ValueMap> tiff;  // IFD0's tags, when there is an IFD0
    std::optional<ValueMap> gps;   // the GPS directory's tags, when it has one
    std::optional<ValueMap> exifAux;  // lens and body facts from XMP's aux namespace and the lens serial tag
};

struct ExivFile {
    std::string mimeType;
    bool cameraRaw = false;
    int pixelWidth = 0;   // of the main image (the raw data for camera RAW files)
    int pixelHeight = 0;
    int orientation = 0;  // IFD0's Orientation tag, 0 when absent
    std::string iccProfile;
    ExifDictionaries dictionaries;
    bool hasMetadata = false;  // any EXIF, IPTC or XMP
};

// Nothing when exiv2 does not know the format or cannot read the file.
std::optional<ExivFile> readWithExiv2(const std::filesystem::path& path);

// The DefaultCropOrigin and DefaultCropSize of a DNG's main raw image (subfile type 0), in
// pixels of its active area; nothing when the file has none or cannot be read.
struct DngDefaultCrop {
    double x = 0, y = 0, width = 0, height = 0;
};
std::optional<DngDefaultCrop> readDngDefaultCrop(const std::filesystem::path& path);

// A TIFF-structured EXIF block; nothing when it does not decode.
std::optional<ExifDictionaries> decodeExifBlock(const std::uint8_t* data, std::size_t size);

// The file bytes after a turn of their pixels (see updateMetadataForTurn); `turnThumbnail`
// transforms the EXIF thumbnail's JPEG bytes. Nothing, with exiv2's message, on failure.
std::optional<std::string> rewriteMetadataForTurn(
    std::string bytes, const std::optional<std::filesystem::path>& metadataFrom, int width, int height,
    const std::function<std::optional<std::string>(std::string_view)>& turnThumbnail, std::string& message);

}  // namespace vt::platform::detail
