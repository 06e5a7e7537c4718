// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"
#include "Platform/Image/ImageBytes.h"
#include "Platform/Image/ImageProperties.h"
#include "Platform/Image/Picture.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace vt::platform {

struct ThumbnailOptions {
    // Long side of the result at most this (the image is never enlarged); 0: full size.
    int maxPixelSize = 0;
    // Upright per the file's orientation.
    bool applyOrientation = true;
    // May use a HEIF thumbnail item when it is at least maxPixelSize on its long side.
    bool allowEmbeddedThumbnail = false;
};

// An image file opened for reading: JPEG, PNG, TIFF, WebP, GIF (first frame), BMP, HEIC.
// The format comes from the content, not the name. Files are memory-mapped, and nothing
// decoded is kept: every decode reads the mapped bytes again. Every failure (unknown or
// broken data, hostile sizes above kMaxPicturePixels) is an Error with a message; none
// aborts the process. Copies share the bytes; a source may be used from several threads.
// Pictures are RGB or RGBA in the file's colour space (embedded ICC profile or signalled
// space); CMYK files, and grey files with a profile, are converted to sRGB while decoding.
class ImageSource {
public:
    // File errors keep the system's error number (ENOENT…); data that no decoder accepts
    // gives EILSEQ, sizes above kMaxPicturePixels EFBIG.
    static Result<ImageSource> open(const std::filesystem::path& path);
    static Result<ImageSource> fromBytes(std::string bytes);
    static Result<ImageSource> fromBytes(std::shared_ptr<const ImageBytes> bytes);

    ImageFormat format() const;
    const ImageProperties& properties() const;

    // Image 0 at full size, with the stored orientation unless `applyOrientation`.
    Result<Picture> decode(bool applyOrientation = false) const;

    // Image 0 reduced to `maxPixelSize` on the long side with the cheapest reduced decode the
    // format offers (JPEG DCT scaling, WebP scaled decoding, a HEIF thumbnail item when
    // allowed), then one high-quality reduction.
    Result<Picture> thumbnail(const ThumbnailOptions& options) const;

    std::size_t byteSize() const;

    struct Shared;

private:
    explicit ImageSource(std::shared_ptr<const Shared> shared) : shared_(std::move(shared)) {}
    std::shared_ptr<const Shared> shared_;
};

}  // namespace vt::platform
