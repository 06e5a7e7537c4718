// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Image/ImageFormat.h"
#include "Platform/Image/Picture.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace vt::platform {

struct EncodeOptions {
    // Lossy quality 0…1 (JPEG, HEIC).
    double quality = 0.85;
    // Written as the file's orientation property when set (EXIF tag; for HEIC an EXIF block,
    // and the rotation/mirror boxes for codes other than 1).
    std::optional<int> orientation;
    // PNG, TIFF: 8 or 16 (0: the picture's own depth). HEIC: 8 or 10 (0: 8). JPEG: always 8.
    int bitsPerComponent = 0;
    // HEIC at 10 bits only: BT.2020 primaries with the PQ transfer (BT.2100), SDR white placed
    // at 203 cd/m². Without it a 10-bit HEIC keeps the picture's colour space.
    bool hdrPQ = false;
    // PNG: 0, or fail as soon as the file passes this many bytes, for a caller that can only
    // use a file up to that size and would otherwise wait for the whole encoding.
    std::size_t maxBytes = 0;
    // TIFF: LZW (compression tag 5) instead of Deflate, for readers that know only LZW.
    bool tiffLZW = false;
};

// Encodes pictures: JPEG (8-bit), PNG and TIFF (8 or 16-bit), HEIC (8 or 10-bit, x265).
// The picture's colour space travels with it: an ICC profile is embedded (JPEG, PNG, TIFF,
// HEIC), a named space other than sRGB as a generated profile or, for HEIC, as an nclx
// colour description. Fully opaque alpha channels are dropped.
class ImageDestination {
public:
    // The encoded file's bytes. EINVAL for an unsupported format or option, EIO with the
    // encoder's message when encoding fails.
    static Result<std::string> encode(const Picture& picture, ImageFormat format, const EncodeOptions& options = {});
    // Encodes and writes to the path (created or replaced in place; not atomic).
    static Status write(const Picture& picture, const std::filesystem::path& path, ImageFormat format,
                        const EncodeOptions& options = {});
};

// The x265 settings used for HEIC (exposed for the codec benchmark).
struct HeicEncoderSettings {
    const char* preset;
    const char* tune;
    bool sao;     // sample adaptive offset filter on
    int smallPictureCtu;  // x265's largest block size ("ctu") for pictures of a thumbnail's size; 0 = the preset's
    int largePictureMinCu;  // x265's smallest block size ("min-cu-size") for larger pictures; 0 = the preset's
    int intraTransformDepth;  // how often an intra block's transform may be split ("tu-intra-depth")
};
HeicEncoderSettings heicEncoderSettings();

}  // namespace vt::platform
