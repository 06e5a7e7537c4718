// SPDX-License-Identifier: GPL-3.0-or-later
// A libjpeg compressor with the settings every JPEG we write shares, writing into a string
// whose length so far can be read at any time. For the image code's .cpp files only: this
// header pulls in jpeglib.h.
#pragma once

#include "Platform/Image/Detail/JpegErrorManager.h"
#include "Platform/Image/ImageDestination.h"

#include <cstddef>
#include <string>

namespace vt::platform::detail {

class JpegCompressor {
public:
    JpegCompressor();
    ~JpegCompressor();
    JpegCompressor(const JpegCompressor&) = delete;
    JpegCompressor& operator=(const JpegCompressor&) = delete;

    // Size, RGB input, the library's defaults (4:2:0 YCbCr) and the quality of `options`.
    // A libjpeg error jumps to err.jump: the caller sets it first.
    void configure(int width, int height, const EncodeOptions& options);
    // The APP1 payload that carries the orientation of `options` (empty: none). Made before
    // the caller's setjmp, so that a libjpeg error skips no destructor.
    static std::string exifPayload(const EncodeOptions& options);
    // The EXIF payload and the ICC profile (either may be empty), after jpeg_start_compress.
    void writeMetadata(const std::string& exif, const std::string& icc);

    // Bytes written so far (the file once the compression has finished).
    std::size_t written() const;
    std::string& bytes() { return bytes_; }
    std::string takeBytes();

    jpeg_compress_struct cinfo{};
    JpegErrorManager err{};

private:
    static void initDestination(j_compress_ptr cinfo);
    static boolean emptyOutputBuffer(j_compress_ptr cinfo);
    static void termDestination(j_compress_ptr cinfo);
    bool grow(std::size_t size);

    // libjpeg hands the destination back; `owner` finds the string it fills.
    struct Destination {
        jpeg_destination_mgr manager{};
        JpegCompressor* owner = nullptr;
    };
    Destination destination_;
    std::string bytes_;
};

}  // namespace vt::platform::detail
