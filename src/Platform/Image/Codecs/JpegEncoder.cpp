// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/Detail/Encoders.h"
#include "Platform/Image/Detail/JpegCompressor.h"

#include "Platform/Dispatch/BandThreadPool.h"
#include "Platform/Image/Resampler.h"

#include <csetjmp>
#include <cstdint>

#include <jpeglib.h>

namespace vt::platform::detail {

namespace {

// Below this a picture is coded on one thread: the stripes' extra start-up would cost more
// than the threads save, and small pictures are coded many at a time anyway.
constexpr std::int64_t kStripedPixels = 2'000'000;
// 128 rows a stripe at 4:2:0: about twenty stripes for a 12 MP photo, so that threads that
// finish early find more.
constexpr int kCyclesPerStripe = 1;

bool compress(JpegCompressor& c, const Picture& picture, const EncodeOptions& options, const std::string& exif,
              const std::string& icc) {
    if (setjmp(c.err.jump)) return false;
    c.configure(picture.width(), picture.height(), options);
    c.cinfo.optimize_coding = TRUE;
    jpeg_start_compress(&c.cinfo, TRUE);
    c.writeMetadata(exif, icc);
    while (c.cinfo.next_scanline < c.cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(picture.row(int(c.cinfo.next_scanline)));
        jpeg_write_scanlines(&c.cinfo, &row, 1);
    }
    jpeg_finish_compress(&c.cinfo);
    return true;
}

}  // namespace

Result<std::string> encodeJpegInOnePass(const Picture& picture, const EncodeOptions& options, const std::string& icc) {
    const std::string exif = JpegCompressor::exifPayload(options);
    JpegCompressor c;
    if (!compress(c, picture, options, exif, icc)) return encodeError("JPEG", c.err.message);
    return c.takeBytes();
}

Result<std::string> encodeJpeg(const Picture& picture, const EncodeOptions& options, const std::string& icc) {
    if (std::int64_t(picture.width()) * picture.height() >= kStripedPixels && BandThreadPool::shared().threadCount() > 1) {
        return encodeJpegInStripes(picture, options, icc, kCyclesPerStripe);
    }
    auto rgb = convertPixelFormat(picture, PixelFormat::rgb8());
    if (!rgb) return rgb.error();
    return encodeJpegInOnePass(*rgb, options, icc);
}

}  // namespace vt::platform::detail
