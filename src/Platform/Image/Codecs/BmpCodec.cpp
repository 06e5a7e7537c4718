// SPDX-License-Identifier: GPL-3.0-or-later
// Windows and OS/2 bitmaps: 1, 4, 8, 16, 24 and 32 bits per pixel, uncompressed or with
// bit-field masks. Run-length compressed bitmaps are refused.
#include "Platform/Image/Detail/Codec.h"

#include <array>
#include <bit>
#include <cstring>

namespace vt::platform::detail {

namespace {

// Reads a bitmap in two stages. readHeader folds the different header layouts into one Header
// holding the size, the channel masks and the palette's offset from the start of the file; both
// codec entry points begin with it. The properties come from the header alone, while decoding also
// checks that the pixel rows lie within the input before it allocates a picture and fills it from
// the top row down. Failures come back as error values.
constexpr std::uint32_t kRGB = 0, kBitFields = 3, kAlphaBitFields = 6;

struct Header {
    std::uint32_t dataOffset = 0;
    std::uint32_t headerSize = 0;
    std::int64_t width = 0, height = 0;
    bool topDown = false;
    int bpp = 0;
    std::uint32_t compression = kRGB;
    std::uint32_t colorsUsed = 0;
    std::uint32_t masks[4] = {0, 0, 0, 0};  // R G B A
    std::size_t paletteOffset = 0;
    int paletteEntrySize = 4;
    std::string icc;
};

std::uint32_t le32(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }
std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }

Result<Header> readHeader(ByteView b) {
    Header h;
    // 26 bytes are the 14-byte file header plus the smallest information header of 12.
    if (b.size < 26) return decodeError("BMP", "data ends early");
    h.dataOffset = le32(b.data + 10);
    h.headerSize = le32(b.data + 14);
    const std::uint8_t* d = b.data + 14;
    // The 12-byte layout has unsigned 16-bit sides, is stored bottom-up here and uses palette
    // entries of three bytes instead of four.
    if (h.headerSize == 12) {
        h.width = le16(d + 4);
        h.height = le16(d + 6);
        h.bpp = le16(d + 10);
        h.paletteEntrySize = 3;
    } else if (h.headerSize >= 40 && h.headerSize <= 124) {
        if (b.size < 14 + std::size_t(h.headerSize)) return decodeError("BMP", "data ends early");
        h.width = std::int32_t(le32(d + 4));
        const std::int32_t height = std::int32_t(le32(d + 8));
        h.topDown = height < 0;
        // Widened before the negation, because -2147483648 has no positive counterpart in 32 bits.
        h.height = height < 0 ? -std::int64_t(height) : height;
        h.bpp = le16(d + 14);
        h.compression = le32(d + 16);
        h.colorsUsed = le32(d + 32);
        if (h.headerSize >= 52) {
            // These headers contain the masks themselves; the fourth, for alpha, lies at offset 52
            // and so needs a header of at least 56 bytes.
            for (int i = 0; i < (h.headerSize >= 56 ? 4 : 3); ++i) h.masks[i] = le32(d + 40 + 4 * i);
        } else if (h.compression == kBitFields || h.compression == kAlphaBitFields) {
            const int count = h.compression == kAlphaBitFields ? 4 : 3;
            if (b.size < 14 + 40 + std::size_t(count) * 4) return decodeError("BMP", "data ends early");
            for (int i = 0; i < count; ++i) h.masks[i] = le32(d + 40 + 4 * i);
            // After a 40-byte header the masks stand between header and palette. This holds only
            // their length until the header sizes are added below: with three masks the palette
            // starts at 12 + 14 + 40 = 66.
            h.paletteOffset = std::size_t(count) * 4;
        }
        if (h.headerSize >= 124 && le32(d + 56) == 0x4D424544) {  // 'MBED': embedded profile
            // The profile's offset counts from the information header, hence the 14 bytes for the
            // file header.
            const std::size_t offset = 14 + std::size_t(le32(d + 112));
            const std::size_t size = le32(d + 116);
            // Comparing against the remaining length avoids a sum that could wrap. A profile that
            // does not fit is dropped and the image is still read.
            if (offset < b.size && size <= b.size - offset) h.icc.assign(reinterpret_cast<const char*>(b.data + offset), size);
        }
    } else {
        return decodeError("BMP", "unknown header size " + std::to_string(h.headerSize));
    }
    h.paletteOffset += 14 + std::size_t(h.headerSize);
    if (h.compression != kRGB && h.compression != kBitFields && h.compression != kAlphaBitFields)
        return decodeError("BMP", "compression " + std::to_string(h.compression) + " is not supported");
    if (h.bpp != 1 && h.bpp != 4 && h.bpp != 8 && h.bpp != 16 && h.bpp != 24 && h.bpp != 32)
        return decodeError("BMP", std::to_string(h.bpp) + " bits per pixel is not supported");
    // Uncompressed 16-bit and 32-bit pixels have fixed layouts, 5-5-5 and 8-8-8, so masks taken
    // from a longer header are overwritten. The zero alpha mask makes the spare bits ignored.
    if (h.compression == kRGB) {
        if (h.bpp == 16) { h.masks[0] = 0x7C00; h.masks[1] = 0x03E0; h.masks[2] = 0x001F; h.masks[3] = 0; }
        if (h.bpp == 32) { h.masks[0] = 0xFF0000; h.masks[1] = 0xFF00; h.masks[2] = 0xFF; h.masks[3] = 0; }
    }
    return h;
}

// Extracts a masked field scaled to 0…255.
std::uint8_t field(std::uint32_t value, std::uint32_t mask) {
    if (mask == 0) return 0;
    const int shift = std::countr_zero(mask);
    const int bits = std::popcount(mask);
    const std::uint32_t v = (value & mask) >> shift;
    const std::uint32_t max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    // Adding max / 2 rounds to nearest. For mask 0x7C00 the shift is 10 and max is 31, so a field
    // of 16 gives (4080 + 15) / 31 = 132 and a field of 31 gives 255.
    return std::uint8_t((std::uint64_t(v) * 255 + max / 2) / max);
}

Result<ImageProperties> bmpProperties(ByteView bytes) {
    auto h = readHeader(bytes);
    if (!h) return h.error();
    ImageProperties props;
    props.format = ImageFormat::bmp;
    // Clamped only to fit an int; the size check below still sees the full 64-bit values.
    props.pixelWidth = int(std::min<std::int64_t>(h->width, INT32_MAX));
    props.pixelHeight = int(std::min<std::int64_t>(h->height, INT32_MAX));
    props.bitDepth = 8;
    props.hasAlpha = h->masks[3] != 0 && h->bpp >= 16;
    props.profileName = iccDescription(h->icc);
    if (auto s = checkDeclaredSize("BMP", h->width, h->height); !s) return s.error();
    return props;
}

Result<Decoded> bmpDecode(ByteView bytes, int) {
    auto h = readHeader(bytes);
    if (!h) return h.error();
    if (auto s = checkDeclaredSize("BMP", h->width, h->height); !s) return s.error();
    // Rows are padded to a multiple of four bytes: three pixels at 24 bits are 72 bits, which
    // gives 12 bytes.
    const std::size_t stride = ((std::size_t(h->bpp) * std::size_t(h->width) + 31) / 32) * 4;
    // The offset is tested first so that the subtraction after it cannot wrap.
    if (h->dataOffset > bytes.size || stride * std::size_t(h->height) > bytes.size - h->dataOffset)
        return decodeError("BMP", "data ends early");

    // All 256 entries start black, so an 8-bit index past the stored colours is still in range and
    // gives black.
    std::array<std::array<std::uint8_t, 3>, 256> palette{};
    if (h->bpp <= 8) {
        const std::size_t maxColors = std::size_t(1) << h->bpp;
        // A count of zero means the full table for this depth; a larger count is cut to what an
        // index can reach.
        const std::size_t colors = h->colorsUsed == 0 ? maxColors : std::min<std::size_t>(h->colorsUsed, maxColors);
        for (std::size_t i = 0; i < colors; ++i) {
            const std::size_t o = h->paletteOffset + i * h->paletteEntrySize;
            if (o + 3 > bytes.size) return decodeError("BMP", "data ends early");
            // Colours are stored as blue, green, red.
            palette[i] = {bytes.data[o + 2], bytes.data[o + 1], bytes.data[o]};
        }
    }
    const bool alpha = h->masks[3] != 0 && h->bpp >= 16;
    auto buffer = PictureBuffer::allocate(int(h->width), int(h->height), alpha ? PixelFormat::rgba8() : PixelFormat::rgb8());
    if (!buffer) return buffer.error();
    const int channels = alpha ? 4 : 3;
    for (std::int64_t y = 0; y < h->height; ++y) {
        // Rows are stored bottom-up unless the height was negative, so output row 0 normally comes
        // from the last stored row.
        const std::uint8_t* in = bytes.data + h->dataOffset + stride * std::size_t(h->topDown ? y : h->height - 1 - y);
        std::uint8_t* out = buffer->row(int(y));
        for (std::int64_t x = 0; x < h->width; ++x, out += channels) {
            switch (h->bpp) {
                case 1: case 4: case 8: {
                    const std::size_t bit = std::size_t(x) * h->bpp;
                    // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 shifts by 4
                    // and x = 1 by 0, both within byte 0.
                    const int index = (in[bit / 8] >> (8 - h->bpp - int(bit % 8))) & ((1 << h->bpp) - 1);
                    std::memcpy(out, palette[index].data(), 3);
                    break;
                }
                case 24:
                    out[0] = in[3 * x + 2];
                    out[1] = in[3 * x + 1];
                    out[2] = in[3 * x];
                    break;
                default: {
                    const std::uint32_t v = h->bpp == 16 ? le16(in + 2 * x) : le32(in + 4 * x);
                    out[0] = field(v, h->masks[0]);
                    out[1] = field(v, h->masks[1]);
                    out[2] = field(v, h->masks[2]);
                    if (alpha) out[3] = field(v, h->masks[3]);
                    break;
                }
            }
        }
    }
    return Decoded{std::move(*buffer).freeze(rgbColorSpace(h->icc)), false};
}

}  // namespace

// The third slot, where the HEIC codec puts its thumbnail reader, stays null here.
const Codec bmpCodec{&bmpProperties, &bmpDecode, nullptr};

}  // namespace vt::platform::detail
