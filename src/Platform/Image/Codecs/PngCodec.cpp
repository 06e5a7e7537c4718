// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/Detail/Codec.h"
#include "Platform/Image/Detail/Exif.h"

#include <csetjmp>
#include <cstring>
#include <vector>

#include <png.h>

namespace vt::platform::detail {

namespace {

// Reads a PNG held in memory through libpng, either for its properties alone or for the whole
// picture. Both routes build a Reader, set a jump point and let libpng pull bytes through a
// callback that advances the offset in this shared state. A libpng error stores its text here and
// jumps back, where it becomes a decode error. Grey files with a grey profile are decoded apart
// from the rest, which end up as RGB or RGBA. The orientation is looked up for the properties
// only, by a separate walk over the chunks.
struct PngReadState {
    ByteView bytes;
    std::size_t offset = 0;
    char message[256] = {};
};

[[noreturn]] void pngReadError(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngReadState*>(png_get_error_ptr(png));
    // The text is copied before the jump because libpng may have built it in a stack frame that
    // the jump discards. Longer messages are cut to 255 characters.
    std::snprintf(state->message, sizeof state->message, "%s", message ? message : "error");
    png_longjmp(png, 1);
}

void pngReadWarning(png_structp, png_const_charp) {}

void pngReadBytes(png_structp png, png_bytep out, png_size_t length) {
    auto* state = static_cast<PngReadState*>(png_get_io_ptr(png));
    // The offset never passes the size, so the subtraction cannot wrap, while offset + length
    // could. With 100 bytes and offset 90, a request for 20 exceeds the 10 left, and png_error
    // does not return.
    if (length > state->bytes.size - state->offset) png_error(png, "data ends early");
    std::memcpy(out, state->bytes.data + state->offset, length);
    state->offset += length;
}

// The orientation from an eXIf chunk, wherever it lies (it may follow the image data).
int pngOrientation(ByteView bytes) {
    // The chunks start after the 8-byte PNG signature.
    std::size_t offset = 8;
    while (offset + 8 <= bytes.size) {
        const std::uint8_t* p = bytes.data + offset;
        const std::size_t length = std::size_t(p[0]) << 24 | std::size_t(p[1]) << 16 | std::size_t(p[2]) << 8 | p[3];
        // A chunk that claims more than the bytes left ends the search, which keeps the payload
        // handed on below within the data.
        if (length > bytes.size - offset - 8) break;
        if (std::memcmp(p + 4, "eXIf", 4) == 0) return exifOrientationOfPayload(p + 8, length);
        if (std::memcmp(p + 4, "IEND", 4) == 0) break;
        // Length, type and CRC take 4 bytes each around the payload: from offset 8, a 13-byte IHDR
        // leads to offset 33.
        offset += 12 + length;
    }
    return 0;
}

// Owns the libpng structs and frees them on every return, including the one after an error jump.
// libpng keeps a pointer to state_, so the object must stay where it was built, and copying is
// deleted.
class Reader {
public:
    explicit Reader(ByteView bytes) {
        state_.bytes = bytes;
        state_.offset = 0;
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state_, pngReadError, pngReadWarning);
        if (png_) info_ = png_create_info_struct(png_);
    }
    ~Reader() { png_destroy_read_struct(&png_, &info_, nullptr); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    bool ok() const { return png_ && info_; }

    PngReadState state_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

// Returns a copy, since the profile bytes belong to the info struct; empty when the file has no
// profile.
std::string pngICCProfile(png_structp png, png_infop info) {
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &length) && profile && length > 0) {
        return std::string(reinterpret_cast<const char*>(profile), length);
    }
    return {};
}

Result<ImageProperties> pngProperties(ByteView bytes) {
    Reader r(bytes);
    if (!r.ok()) return decodeError("PNG", "out of memory");
    ImageProperties props;
    props.format = ImageFormat::png;
    if (setjmp(png_jmpbuf(r.png_))) return decodeError("PNG", r.state_.message);
    png_set_read_fn(r.png_, &r.state_, pngReadBytes);
    // Stops at the first image data, so no pixels are decoded.
    png_read_info(r.png_, r.info_);
    props.pixelWidth = int(png_get_image_width(r.png_, r.info_));
    props.pixelHeight = int(png_get_image_height(r.png_, r.info_));
    const int colorType = png_get_color_type(r.png_, r.info_);
    props.bitDepth = png_get_bit_depth(r.png_, r.info_);
    props.colorModel = (colorType & PNG_COLOR_MASK_COLOR) ? ColorModel::rgb : ColorModel::gray;
    // A tRNS chunk counts as alpha too, as pngDecode expands it to an alpha channel.
    props.hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) || png_get_valid(r.png_, r.info_, PNG_INFO_tRNS);
    const std::string icc = pngICCProfile(r.png_, r.info_);
    // An embedded profile wins over the sRGB chunk, which names the space only when there is no
    // profile.
    props.profileName = icc.empty() && png_get_valid(r.png_, r.info_, PNG_INFO_sRGB) ? "sRGB IEC61966-2.1"
                                                                                     : iccDescription(icc);
    const int orientation = pngOrientation(bytes);
    props.hasOrientation = orientation != 0;
    props.orientation = orientation != 0 ? orientation : 1;
    if (auto s = checkDeclaredSize("PNG", props.pixelWidth, props.pixelHeight); !s) return s.error();
    return props;
}

Result<Decoded> pngDecode(ByteView bytes, int) {
    Reader r(bytes);
    if (!r.ok()) return decodeError("PNG", "out of memory");
    // Declared before setjmp, so that an error jump does not cross their construction.
    std::string icc;
    std::vector<std::uint8_t> graySamples;
    std::vector<png_bytep> rows;
    Result<PictureBuffer> buffer = Error{};
    bool grayPath = false;
    int bits = 8;
    bool alpha = false;
    png_uint_32 width = 0, height = 0;

    if (setjmp(png_jmpbuf(r.png_))) return decodeError("PNG", r.state_.message);
    png_set_read_fn(r.png_, &r.state_, pngReadBytes);
    png_read_info(r.png_, r.info_);
    width = png_get_image_width(r.png_, r.info_);
    height = png_get_image_height(r.png_, r.info_);
    if (auto s = checkDeclaredSize("PNG", width, height); !s) return s.error();
    icc = pngICCProfile(r.png_, r.info_);
    const int colorType = png_get_color_type(r.png_, r.info_);
    // Depths 1, 2 and 4 become 8 here, matching the expansion below.
    bits = png_get_bit_depth(r.png_, r.info_) == 16 ? 16 : 8;

    png_set_expand(r.png_);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
    if (bits == 16) png_set_swap(r.png_);  // PNG stores big-endian samples
    // Without a grey profile, grey samples are widened to RGB and take the common path.
    grayPath = !(colorType & PNG_COLOR_MASK_COLOR) && iccIsGray(icc);
    if (!(colorType & PNG_COLOR_MASK_COLOR) && !grayPath) png_set_gray_to_rgb(r.png_);
    // Requested before png_read_update_info, so that png_read_image merges the passes of an
    // interlaced file into whole rows.
    png_set_interlace_handling(r.png_);
    png_read_update_info(r.png_, r.info_);
    // Asked after the update, so the count includes the transformations: a palette file with tRNS
    // now has 4 channels.
    const int channels = png_get_channels(r.png_, r.info_);
    alpha = grayPath ? channels == 2 : channels == 4;

    rows.resize(height);
    if (grayPath) {
        // Rows are packed without padding: 100 by 50 pixels with 2 channels of 16 bits take 400
        // bytes a row, 20000 in all.
        graySamples.resize(std::size_t(width) * height * channels * (bits / 8));
        for (png_uint_32 y = 0; y < height; ++y) rows[y] = graySamples.data() + std::size_t(y) * width * channels * (bits / 8);
    } else {
        buffer = PictureBuffer::allocate(int(width), int(height), PixelFormat{alpha ? 4 : 3, bits});
        if (!buffer) return buffer.error();
        for (png_uint_32 y = 0; y < height; ++y) rows[y] = buffer->row(int(y));
    }
    png_read_image(r.png_, rows.data());

    if (grayPath) {
        auto picture = grayToPicture(graySamples.data(), int(width), int(height), bits, alpha, icc);
        if (!picture) return picture.error();
        return Decoded{std::move(*picture), false};
    }
    ColorSpace space = rgbColorSpace(icc, png_get_valid(r.png_, r.info_, PNG_INFO_sRGB) ? ColorSpace::sRGB()
                                                                                      : ColorSpace::deviceRGB());
    return Decoded{std::move(*buffer).freeze(std::move(space)), false};
}

}  // namespace

const Codec pngCodec{&pngProperties, &pngDecode, nullptr};

}  // namespace vt::platform::detail
