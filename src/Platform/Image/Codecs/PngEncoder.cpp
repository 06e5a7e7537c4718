// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/Detail/Encoders.h"
#include "Platform/Image/Detail/Exif.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <png.h>

namespace vt::platform::detail {

namespace {

// Writes a picture as a PNG into a string in memory, optionally under a limit on its size. The
// Writer holds this state together with the libpng structs; libpng hands each piece of output to a
// callback that appends it here. A libpng error, or output beyond the limit, stores its message
// and jumps back into encodePng, which returns it as an encode error.
struct WriteState {
    std::string out;
    std::size_t maxBytes = 0;
    char message[256] = {};
};

[[noreturn]] void pngWriteError(png_structp png, png_const_charp message) {
    auto* state = static_cast<WriteState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message ? message : "error");
    png_longjmp(png, 1);
}

void pngWriteWarning(png_structp, png_const_charp) {}

void writeBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
    // A limit of 0 means none. The inner min keeps the subtraction from wrapping. With a limit of
    // 1000 and 900 bytes written, 100 more fit and 101 fail.
    if (state->maxBytes > 0 && length > state->maxBytes - std::min(state->out.size(), state->maxBytes))
        png_error(png, "the file would be larger than the size asked for");
    state->out.append(reinterpret_cast<const char*>(data), length);
}

// Passed although it does nothing: given a null flush function, libpng would use its own, which
// treats the state pointer as a FILE.
void flush(png_structp) {}

struct Writer {
    WriteState state;
    png_structp png = nullptr;
    png_infop info = nullptr;
    Writer() {
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, pngWriteError, pngWriteWarning);
        if (png) info = png_create_info_struct(png);
    }
    ~Writer() { png_destroy_write_struct(&png, &info); }
};

}  // namespace

Result<std::string> encodePng(const Picture& picture, const EncodeOptions& options, const std::string& icc) {
    Writer w;
    if (!w.png || !w.info) return encodeError("PNG", "out of memory");
    // Unlike the JPEG payload, the eXIf chunk takes the block without an "Exif" prefix.
    const std::string exif = options.orientation ? exifWithOrientation(*options.orientation) : std::string();
    // Built before setjmp, so that an error jump does not cross its construction.
    std::vector<png_bytep> rows(std::size_t(picture.height()));
    for (int y = 0; y < picture.height(); ++y) rows[y] = const_cast<png_bytep>(picture.row(y));

    w.state.maxBytes = options.maxBytes;
    if (setjmp(png_jmpbuf(w.png))) return encodeError("PNG", w.state.message);
    png_set_write_fn(w.png, &w.state, writeBytes, flush);
    png_set_IHDR(w.png, w.info, png_uint_32(picture.width()), png_uint_32(picture.height()), picture.bitsPerComponent(),
                 picture.hasAlphaChannel() ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(w.png, 6);
    // Only one of the two colour chunks is written, and a given profile takes precedence.
    if (!icc.empty()) {
        png_set_iCCP(w.png, w.info, "ICC Profile", PNG_COMPRESSION_TYPE_BASE,
                     reinterpret_cast<png_const_bytep>(icc.data()), png_uint_32(icc.size()));
    } else if (picture.colorSpace().kind() == ColorSpace::Kind::sRGB) {
        png_set_sRGB(w.png, w.info, PNG_sRGB_INTENT_PERCEPTUAL);
    }
    if (!exif.empty()) {
        png_set_eXIf_1(w.png, w.info, png_uint_32(exif.size()), reinterpret_cast<png_bytep>(const_cast<char*>(exif.data())));
    }
    // Writes the chunks set so far, so the colour and orientation data must be set before this.
    png_write_info(w.png, w.info);
    // The swap is done in libpng's own row buffer and leaves the picture's samples as they are.
    if (picture.bitsPerComponent() == 16) png_set_swap(w.png);  // PNG stores big-endian samples
    png_write_image(w.png, rows.data());
    png_write_end(w.png, nullptr);
    return std::move(w.state.out);
}

}  // namespace vt::platform::detail
