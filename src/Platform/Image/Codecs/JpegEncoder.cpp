// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/Detail/Encoders.h"
#include "Platform/Image/Detail/Exif.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

#include "Platform/Image/Detail/JpegErrorManager.h"

namespace vt::platform::detail {

namespace {

using CompressErrorManager = JpegErrorManager;


struct Compressor {
    jpeg_compress_struct cinfo{};
    CompressErrorManager err{};
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    Compressor() {
        cinfo.err = jpeg_std_error(&err.base);
        err.base.error_exit = jpegErrorExit;
        err.base.output_message = jpegSilentOutput;
        jpeg_create_compress(&cinfo);
    }
    ~Compressor() {
        jpeg_destroy_compress(&cinfo);
        std::free(out);
    }
};

}  // namespace

Result<std::string> encodeJpeg(const Picture& picture, const EncodeOptions& options, const std::string& icc) {
    Compressor c;
    const std::string exif = options.orientation ? "Exif" + std::string("\0\0", 2) + exifWithOrientation(*options.orientation)
                                                 : std::string();
    if (setjmp(c.err.jump)) return encodeError("JPEG", c.err.message);
    jpeg_mem_dest(&c.cinfo, &c.out, &c.outSize);
    c.cinfo.image_width = JDIMENSION(picture.width());
    c.cinfo.image_height = JDIMENSION(picture.height());
    c.cinfo.input_components = 3;
    c.cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c.cinfo);
    const int quality = std::clamp(int(std::lround(options.quality * 100.0)), 1, 100);
    jpeg_set_quality(&c.cinfo, quality, TRUE);
    c.cinfo.optimize_coding = TRUE;
    jpeg_start_compress(&c.cinfo, TRUE);
    if (!exif.empty()) {
        jpeg_write_marker(&c.cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.data()), unsigned(exif.size()));
    }
    if (!icc.empty()) {
        jpeg_write_icc_profile(&c.cinfo, reinterpret_cast<const JOCTET*>(icc.data()), unsigned(icc.size()));
    }
    while (c.cinfo.next_scanline < c.cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(picture.row(int(c.cinfo.next_scanline)));
        jpeg_write_scanlines(&c.cinfo, &row, 1);
    }
    jpeg_finish_compress(&c.cinfo);
    return std::string(reinterpret_cast<const char*>(c.out), c.outSize);
}

}  // namespace vt::platform::detail
