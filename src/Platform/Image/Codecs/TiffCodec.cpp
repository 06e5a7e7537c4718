// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/Detail/Codec.h"
#include "Platform/Image/Detail/TiffStream.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace vt::platform::detail {

namespace {

// Reads TIFF data held in memory, giving either its properties or its first image as a Picture.
// Both entry points open the bytes through a TiffStream, gather the tags into a Layout and have
// the declared size checked. Decoding then takes one of two paths: plain 8 or 16 bit interleaved
// RGB, gray and CMYK samples are read as they are and keep their depth, while other layouts go
// through libtiff's RGBA conversion and come out with 8 bits. Orientation is reported but not
// applied to the pixels. The constant bounds the directory count, so a very long chain cannot keep
// the count running.
constexpr int kMaxDirectories = 4096;

// The tags that choose the decoding path. The initial values matter, because TIFFGetField leaves
// its output alone when a tag is absent.
struct Layout {
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 1, samples = 1, photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG;
    std::uint16_t sampleFormat = SAMPLEFORMAT_UINT, inkSet = INKSET_CMYK;
    std::uint16_t extraCount = 0;
    // Points into memory owned by the TIFF handle for the current directory, so it must not be
    // used after another directory is read or the handle is closed.
    const std::uint16_t* extraTypes = nullptr;
    std::string icc;
    // 0 means the tag is absent or outside 1 to 8.
    int orientation = 0;
};

Layout readLayout(TIFF* tif) {
    Layout l;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.samples);
    // Without a photometric tag the sample count decides: three or more samples are taken as RGB,
    // fewer as gray.
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric)) {
        l.photometric = l.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    }
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.sampleFormat);
    TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &l.inkSet);
    TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &l.extraCount, &l.extraTypes);
    std::uint32_t iccLength = 0;
    void* iccData = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccLength, &iccData) && iccData && iccLength > 0) {
        // Copied, since libtiff owns the profile memory and the Layout should not depend on it.
        l.icc.assign(static_cast<const char*>(iccData), iccLength);
    }
    std::uint16_t orientation = 0;
    // The plain getter is used instead of the defaulted one, which would report 1 for a missing
    // tag and hide the difference between absent and upright.
    if (TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation) && orientation >= 1 && orientation <= 8) {
        l.orientation = orientation;
    }
    return l;
}

// Number of color samples per pixel before any extra ones. 0 marks a photometric that decodeDirect
// does not handle, such as palette or YCbCr, and sends the image to decodeRGBA.
int colorChannels(const Layout& l) {
    switch (l.photometric) {
        case PHOTOMETRIC_RGB: return 3;
        case PHOTOMETRIC_SEPARATED: return 4;
        case PHOTOMETRIC_MINISBLACK:
        case PHOTOMETRIC_MINISWHITE: return 1;
        default: return 0;
    }
}

// The first extra sample is alpha when it says so.
std::uint16_t alphaKind(const Layout& l) {
    const int base = colorChannels(l);
    // The unspecified kind also stands for no extra sample at all, so callers test for the two
    // alpha kinds by name.
    if (base == 0 || l.samples <= base || l.extraCount == 0 || !l.extraTypes) return EXTRASAMPLE_UNSPECIFIED;
    return l.extraTypes[0];
}

// Guards decodeDirect and readSamples, which rely on whole-byte unsigned samples stored pixel by
// pixel. A 1 bit scan or a planar RGB file fails here and is left to libtiff's conversion.
bool directlyReadable(const Layout& l) {
    const int base = colorChannels(l);
    return base > 0 && l.samples >= base && (l.bits == 8 || l.bits == 16) &&
           l.sampleFormat == SAMPLEFORMAT_UINT && l.planar == PLANARCONFIG_CONTIG &&
           (l.photometric != PHOTOMETRIC_SEPARATED || l.inkSet == INKSET_CMYK);
}

// Palette, YCbCr and other remaining photometrics are reported as rgb, which is also what
// decodeRGBA turns them into.
ColorModel modelOf(const Layout& l) {
    if (l.photometric == PHOTOMETRIC_SEPARATED) return ColorModel::cmyk;
    if (l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE) return ColorModel::gray;
    return ColorModel::rgb;
}

Result<ImageProperties> tiffProperties(ByteView bytes) {
    // Declared before the handle so that it is destroyed after it; the handle keeps using the
    // stream until it is closed.
    TiffStream stream;
    stream.readData = bytes.data;
    stream.size = bytes.size;
    // The m in the mode turns off memory mapping, so libtiff fetches data through read calls.
    TiffPtr tif = openTiff(stream, "rm");
    if (!tif) return decodeError("TIFF", stream.lastError);
    const Layout l = readLayout(tif.get());
    ImageProperties props;
    props.format = ImageFormat::tiff;
    props.pixelWidth = int(l.width);
    props.pixelHeight = int(l.height);
    props.bitDepth = l.bits;
    props.colorModel = modelOf(l);
    // Must come before the directory loop below, because reading the next directory invalidates
    // the extraTypes pointer.
    const std::uint16_t alpha = alphaKind(l);
    props.hasAlpha = alpha == EXTRASAMPLE_ASSOCALPHA || alpha == EXTRASAMPLE_UNASSALPHA;
    props.hasOrientation = l.orientation != 0;
    props.orientation = l.orientation != 0 ? l.orientation : 1;
    props.profileName = iccDescription(l.icc);
    // Opening has already read the first directory, so counting starts at 1. With three images the
    // loop succeeds twice and stops at 3; longer chains are reported as 4096 at most.
    int directories = 1;
    while (directories < kMaxDirectories && TIFFReadDirectory(tif.get())) ++directories;
    props.imageCount = directories;
    // Tests the unsigned values from the file, not the int copies above; on failure the filled
    // properties are discarded.
    if (auto s = checkDeclaredSize("TIFF", l.width, l.height); !s) return s.error();
    return props;
}

// All samples of the image into `out`, packed, in native byte order.
Status readSamples(TIFF* tif, const Layout& l, TiffStream& stream, std::uint8_t* out) {
    // Needs a layout accepted by directlyReadable, and room in the output for width * height *
    // pixelBytes. Rows are written back to back without padding.
    const std::size_t pixelBytes = std::size_t(l.samples) * (l.bits / 8);
    const std::size_t rowBytes = std::size_t(l.width) * pixelBytes;
    if (TIFFIsTiled(tif)) {
        std::uint32_t tw = 0, th = 0;
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
        const tmsize_t tileSize = TIFFTileSize(tif);
        // The copy below steps through the tile by tw * pixelBytes, so a tile buffer smaller than
        // that geometry would be read past its end.
        if (tw == 0 || th == 0 || tileSize <= 0 || std::size_t(tileSize) < std::size_t(tw) * th * pixelBytes)
            return decodeError("TIFF", stream.lastError.empty() ? "invalid tile layout" : stream.lastError);
        std::vector<std::uint8_t> tile(static_cast<std::size_t>(tileSize));
        for (std::uint32_t ty = 0; ty < l.height; ty += th) {
            for (std::uint32_t tx = 0; tx < l.width; tx += tw) {
                if (TIFFReadTile(tif, tile.data(), tx, ty, 0, 0) < 0)
                    return decodeError("TIFF", stream.lastError.empty() ? "unreadable tile" : stream.lastError);
                // Tiles at the right and bottom edges are stored full size but only partly used.
                // With width 300 and tiles 128 wide, the third tile starts at 256 and supplies 44
                // pixels per row.
                const std::uint32_t rows = std::min(th, l.height - ty);
                const std::size_t copy = std::size_t(std::min(tw, l.width - tx)) * pixelBytes;
                for (std::uint32_t r = 0; r < rows; ++r) {
                    std::memcpy(out + (ty + r) * rowBytes + tx * pixelBytes,
                                tile.data() + std::size_t(r) * tw * pixelBytes, copy);
                }
            }
        }
    } else {
        std::uint32_t rowsPerStrip = l.height;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        // A missing tag defaults to a huge value meaning one strip for the whole image, which the
        // clamp brings down to the height. The height is at least 1 here because tiffDecode checks
        // the size first.
        rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, l.height);
        const tstrip_t strips = TIFFNumberOfStrips(tif);
        for (tstrip_t s = 0; s < strips; ++s) {
            const std::size_t firstRow = std::size_t(s) * rowsPerStrip;
            // A file may list more strips than the height needs; the extra ones would land beyond
            // the output.
            if (firstRow >= l.height) break;
            // The last strip is usually shorter: with 100 rows and 32 per strip, strip 3 starts at
            // row 96 and holds 4.
            const std::size_t rows = std::min<std::size_t>(rowsPerStrip, l.height - firstRow);
            if (TIFFReadEncodedStrip(tif, s, out + firstRow * rowBytes, tmsize_t(rows * rowBytes)) < 0)
                return decodeError("TIFF", stream.lastError.empty() ? "unreadable strip" : stream.lastError);
        }
    }
    return {};
}

// RGB or RGBA with straight alpha and nothing else per pixel: the samples are the picture.
bool samplesArePicture(const Layout& l) {
    if (l.photometric != PHOTOMETRIC_RGB) return false;
    if (l.samples == 3) return true;
    return l.samples == 4 && alphaKind(l) == EXTRASAMPLE_UNASSALPHA;
}

// Reads straight into the picture when the samples already have its layout; otherwise reads into a
// temporary buffer, repacks the channels and hands them on by color model.
Result<Decoded> decodeDirect(TIFF* tif, const Layout& l, TiffStream& stream) {
    if (samplesArePicture(l)) {
        // A short strip leaves rows unwritten: black, not whatever the memory held.
        auto buffer = PictureBuffer::allocateZeroed(int(l.width), int(l.height), PixelFormat{int(l.samples), int(l.bits)});
        if (!buffer) return buffer.error();
        if (auto read = readSamples(tif, l, stream, buffer->data()); !read) return read.error();
        return Decoded{std::move(*buffer).freeze(rgbColorSpace(l.icc)), false};
    }
    std::vector<std::uint8_t> storage;
    try {
        // The vector is zero-filled, so rows missing from a short strip have a defined value here
        // too.
        storage.resize(std::size_t(l.width) * l.height * l.samples * (l.bits / 8));
    } catch (const std::bad_alloc&) {
        return decodeError("TIFF", "out of memory");
    }
    if (auto read = readSamples(tif, l, stream, storage.data()); !read) return read.error();
    std::optional<std::vector<std::uint8_t>> samples(std::move(storage));
    const int bytes = l.bits / 8;
    const int base = colorChannels(l);
    const std::uint16_t alphaType = alphaKind(l);
    const bool alpha = alphaType == EXTRASAMPLE_ASSOCALPHA || alphaType == EXTRASAMPLE_UNASSALPHA;
    // Extra samples that are not alpha are dropped: RGB with an unspecified fourth sample leaves
    // three channels.
    const int outChannels = base + (alpha ? 1 : 0);
    const std::size_t w = l.width, h = l.height;
    const std::uint32_t maxValue = l.bits == 16 ? 65535u : 255u;

    // Indexes count samples, not bytes, here and in store. libtiff has already swapped 16 bit
    // values to native order.
    auto sample = [&](std::size_t index) -> std::uint32_t {
        return bytes == 2 ? reinterpret_cast<const std::uint16_t*>(samples->data())[index] : (*samples)[index];
    };
    auto store = [&](std::vector<std::uint8_t>& out, std::size_t index, std::uint32_t v) {
        if (bytes == 2) reinterpret_cast<std::uint16_t*>(out.data())[index] = std::uint16_t(v);
        else out[index] = std::uint8_t(v);
    };
    // Repack to base (+ alpha) channels; undo premultiplication and white-is-zero.
    std::vector<std::uint8_t> packed(w * h * outChannels * bytes);
    for (std::size_t p = 0; p < w * h; ++p) {
        const std::size_t in = p * l.samples;
        const std::uint32_t a = alpha ? sample(in + base) : maxValue;
        for (int c = 0; c < base; ++c) {
            std::uint32_t v = sample(in + c);
            if (l.photometric == PHOTOMETRIC_MINISWHITE) v = maxValue - v;
            // Divides by alpha with rounding: 64 under alpha 128 gives (64 * 255 + 64) / 128 =
            // 128. Alpha 0 would divide by zero and full alpha changes nothing, so both are
            // skipped. The minimum catches colors larger than their alpha, and even 65535 * 65535
            // plus half the alpha fits in 32 bits.
            if (alphaType == EXTRASAMPLE_ASSOCALPHA && a > 0 && a < maxValue) v = std::min(maxValue, (v * maxValue + a / 2) / a);
            store(packed, p * outChannels + c, v);
        }
        if (alpha) store(packed, p * outChannels + base, a);
    }
    // Gives back the raw samples before the picture is allocated, to lower the peak memory use.
    samples->clear();
    samples->shrink_to_fit();

    if (l.photometric == PHOTOMETRIC_SEPARATED) {
        auto picture = cmykToPicture(packed.data(), int(w), int(h), l.bits, false, l.icc);
        if (!picture) return picture.error();
        return Decoded{std::move(*picture), false};
    }
    // The helper expands gray to RGB and deals with a gray profile, so no gray picture leaves this
    // codec.
    if (base == 1) {
        auto picture = grayToPicture(packed.data(), int(w), int(h), l.bits, alpha, l.icc);
        if (!picture) return picture.error();
        return Decoded{std::move(*picture), false};
    }
    // Only RGB is left. The copy fills the pixels completely, so the buffer need not be zeroed.
    auto buffer = PictureBuffer::allocate(int(w), int(h), PixelFormat{outChannels, l.bits});
    if (!buffer) return buffer.error();
    std::memcpy(buffer->data(), packed.data(), packed.size());
    return Decoded{std::move(*buffer).freeze(rgbColorSpace(l.icc)), false};
}

// Everything else (palette, YCbCr, 1-bit, planar…) through libtiff's RGBA reader.
Result<Decoded> decodeRGBA(TIFF* tif, const Layout& l, TiffStream& stream) {
    // libtiff expects room for 1024 characters in its message buffer.
    char message[1024] = {};
    TIFFRGBAImage image{};
    // The 0 passed to TIFFRGBAImageBegin asks libtiff to carry on after read errors instead of
    // stopping at the first one.
    if (!TIFFRGBAImageOK(tif, message) || !TIFFRGBAImageBegin(&image, tif, 0, message)) {
        return decodeError("TIFF", message[0] ? message : "unsupported layout");
    }
    // Rows as stored, top first: the orientation is applied by the caller.
    image.req_orientation = ORIENTATION_TOPLEFT;
    image.orientation = ORIENTATION_TOPLEFT;
    std::vector<std::uint32_t> raster;
    try {
        raster.resize(std::size_t(l.width) * l.height);
    } catch (const std::bad_alloc&) {
        // Once TIFFRGBAImageBegin has succeeded, each way out has to release the image state.
        TIFFRGBAImageEnd(&image);
        return decodeError("TIFF", "out of memory");
    }
    const int ok = TIFFRGBAImageGet(&image, raster.data(), l.width, l.height);
    TIFFRGBAImageEnd(&image);
    if (!ok) return decodeError("TIFF", stream.lastError.empty() ? "unreadable image data" : stream.lastError);
    const bool alpha = image.alpha != 0;
    // The raster holds 8 bits per channel whatever the file's depth, so deeper sources lose
    // precision on this path.
    auto buffer = PictureBuffer::allocate(int(l.width), int(l.height), alpha ? PixelFormat::rgba8() : PixelFormat::rgb8());
    if (!buffer) return buffer.error();
    for (std::uint32_t y = 0; y < l.height; ++y) {
        std::uint8_t* out = buffer->row(int(y));
        const std::uint32_t* in = raster.data() + std::size_t(y) * l.width;
        for (std::uint32_t x = 0; x < l.width; ++x) {
            const std::uint32_t px = in[x];
            std::uint32_t r = TIFFGetR(px), g = TIFFGetG(px), b = TIFFGetB(px), a = TIFFGetA(px);
            if (alpha && image.alpha == EXTRASAMPLE_ASSOCALPHA && a > 0 && a < 255) {
                // The same rounding division as in decodeDirect, with a fixed maximum of 255: 100
                // under alpha 200 gives 25600 / 200 = 128.
                r = std::min(255u, (r * 255 + a / 2) / a);
                g = std::min(255u, (g * 255 + a / 2) / a);
                b = std::min(255u, (b * 255 + a / 2) / a);
            }
            *out++ = std::uint8_t(r);
            *out++ = std::uint8_t(g);
            *out++ = std::uint8_t(b);
            if (alpha) *out++ = std::uint8_t(a);
        }
    }
    // The raster is RGB by now, so the profile of a CMYK file no longer describes these samples
    // and is not attached.
    const bool rgbProfile = l.photometric != PHOTOMETRIC_SEPARATED;
    return Decoded{std::move(*buffer).freeze(rgbProfile ? rgbColorSpace(l.icc) : ColorSpace::deviceRGB()), false};
}

// The requested minimum size is ignored; a TIFF is decoded at full size.
Result<Decoded> tiffDecode(ByteView bytes, int) {
    TiffStream stream;
    stream.readData = bytes.data;
    stream.size = bytes.size;
    TiffPtr tif = openTiff(stream, "rm");
    if (!tif) return decodeError("TIFF", stream.lastError);
    const Layout l = readLayout(tif.get());
    // Must precede both paths: they allocate from these dimensions, cast them to int and need a
    // height above 0.
    if (auto s = checkDeclaredSize("TIFF", l.width, l.height); !s) return s.error();
    if (directlyReadable(l)) return decodeDirect(tif.get(), l, stream);
    return decodeRGBA(tif.get(), l, stream);
}

}  // namespace

// The null entry says that no embedded thumbnail is offered.
const Codec tiffCodec{&tiffProperties, &tiffDecode, nullptr};

}  // namespace vt::platform::detail
