// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/ImageDestination.h"

#include "Platform/Image/Detail/Encoders.h"
#include "Platform/Image/Detail/Lcms.h"
#include "Platform/Image/Resampler.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace vt::platform {

namespace detail {

// Turns a picture into the bytes of an image file and can store them at a path. Encoding checks
// the options against the format, brings the pixels to the channel count and depth the encoder
// takes, and hands them over with an ICC profile. JPEG leaves before that conversion. Writing
// encodes first and then copies the finished bytes out, and both report failures as errors in
// their result.
Error encodeError(const std::string& format, const std::string& detail) {
    return Error{EIO, "cannot encode " + format + " image: " + detail};
}

}  // namespace detail

Result<std::string> ImageDestination::encode(const Picture& picture, ImageFormat format, const EncodeOptions& options) {
    if (picture.isNull()) return Error{EINVAL, "no picture to encode"};
    if (options.orientation && (*options.orientation < 1 || *options.orientation > 8)) {
        return Error{EINVAL, "orientation " + std::to_string(*options.orientation) + " is not an EXIF orientation"};
    }
    int bits = 8;
    switch (format) {
        case ImageFormat::jpeg:
            bits = 8;
            break;
        case ImageFormat::png:
        case ImageFormat::tiff:
            // Zero takes the picture's own depth, so the check below also covers a depth that the
            // caller never asked for.
            bits = options.bitsPerComponent == 0 ? picture.bitsPerComponent() : options.bitsPerComponent;
            if (bits != 8 && bits != 16) return Error{EINVAL, std::to_string(bits) + "-bit " + imageFormatName(format) + " is not supported"};
            break;
        case ImageFormat::heic:
            if (options.bitsPerComponent != 0 && options.bitsPerComponent != 8 && options.bitsPerComponent != 10)
                return Error{EINVAL, std::to_string(options.bitsPerComponent) + "-bit HEIC is not supported"};
            if (options.hdrPQ && options.bitsPerComponent != 10) return Error{EINVAL, "PQ needs a 10-bit HEIC"};
            bits = options.bitsPerComponent == 10 ? 16 : 8;  // 10-bit samples come from 16-bit ones
            break;
        default:
            return Error{EINVAL, "cannot write " + imageFormatName(format) + " images"};
    }
    // JPEG has no alpha and converts rows as it codes them.
    if (format == ImageFormat::jpeg) return detail::encodeJpeg(picture, options, detail::iccBytesFor(picture.colorSpace()));
    // An opaque alpha channel only costs space and time.
    const bool keepAlpha = picture.hasAlphaChannel() && !picture.isOpaque();
    // Encoders after this point get three or four channels: an RGBA picture whose alpha is opaque
    // becomes three, one with real transparency stays at four.
    auto prepared = convertPixelFormat(picture, PixelFormat{keepAlpha ? 4 : 3, bits});
    if (!prepared) return prepared.error();
    // The profile comes from the converted picture, because those are the pixels it has to
    // describe.
    const std::string icc = detail::iccBytesFor(prepared->colorSpace());
    switch (format) {
        case ImageFormat::png: return detail::encodePng(*prepared, options, icc);
        case ImageFormat::tiff: return detail::encodeTiff(*prepared, options, icc);
        // Only HEIC gets here: JPEG has returned already and the first switch refused the other
        // formats.
        default: return detail::encodeHeic(*prepared, options, icc);
    }
}

Status ImageDestination::write(const Picture& picture, const std::filesystem::path& path, ImageFormat format,
                               const EncodeOptions& options) {
    // Encoding comes before the open because O_TRUNC empties an existing file; a failed encode
    // leaves that file as it was.
    auto bytes = encode(picture, format, options);
    if (!bytes) return bytes.error();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return Error::fromErrno(errno, path.filename().string());
    std::size_t done = 0;
    while (done < bytes->size()) {
        const ssize_t n = ::write(fd, bytes->data() + done, bytes->size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Closing may change errno, so the write's error is saved first.
            const int err = errno;
            ::close(fd);
            return Error::fromErrno(err, path.filename().string());
        }
        // A write may take only part of the bytes, and the next pass goes on from there. A failure
        // midway leaves the partial file at the path.
        done += std::size_t(n);
    }
    // Some file systems report a failed write only on close, so its result counts too.
    if (::close(fd) != 0) return Error::fromErrno(errno, path.filename().string());
    return {};
}

}  // namespace vt::platform
