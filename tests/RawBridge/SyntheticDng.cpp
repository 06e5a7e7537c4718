// SPDX-License-Identifier: GPL-3.0-or-later
#include "SyntheticDng.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <csetjmp>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <jpeglib.h>

namespace vt::test {

namespace {

// Builds small camera-style DNG files on disk, along with the JPEG streams that go inside them,
// and reads JPEGs back to get their size. SyntheticDng::write lays down IFD0, the raw SubIFD and
// the optional preview SubIFD through one open libtiff handle. The JPEG directories get their
// bytes from makeJpeg, and tiled raw data gets its bytes from encodeLosslessJpeg. What libtiff
// will not write itself is patched into the closed file with readBytes and writeBytes. decodeJpeg
// is independent of all this and reports failure by returning nothing.
void writeJpegIfd(TIFF* tif, int size, uint32_t subfileType) {
    const std::vector<uint8_t> jpeg = makeJpeg(size, size);
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, subfileType);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(size));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(size));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(size));
    if (TIFFWriteRawStrip(tif, 0, const_cast<uint8_t*>(jpeg.data()), tmsize_t(jpeg.size())) < 0) {
        throw std::runtime_error("TIFFWriteRawStrip");
    }
}

}  // namespace

// Directories go out in a fixed order: IFD0, raw, preview. libtiff links them by that order, so
// moving a block changes which SubIFD a reader finds first. A failed open, strip, tile or
// directory write that is checked here throws std::runtime_error.
void SyntheticDng::write(const std::filesystem::path& path) const {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    if (tif == nullptr) {
        throw std::runtime_error("TIFFOpen " + path.string());
    }
    const bool hasThumbnail = thumbnailSize > 0;
    // The raw image is always a SubIFD and the preview adds a second. This count has to match the
    // directories written after IFD0.
    const uint16_t subIfdCount = previewSize > 0 ? 2 : 1;
    uint64_t subIfdOffsets[2] = {0, 0};

    // IFD0: thumbnail (or a tiny placeholder strip) plus the camera-wide DNG tags.
    const uint8_t dngVersion[4] = {1, 4, 0, 0};
    TIFFSetField(tif, TIFFTAG_DNGVERSION, dngVersion);
    TIFFSetField(tif, TIFFTAG_MAKE, "Vantrel");
    TIFFSetField(tif, TIFFTAG_MODEL, "Synthetic");
    TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Vantrel Synthetic");
    if (colorMatrix4.empty()) {
        TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, colorMatrix.data());
    } else {
        // The count travels with the data because the tag's length varies: 9 values for three
        // colours, 12 for four.
        TIFFSetField(tif, TIFFTAG_COLORMATRIX1, int(colorMatrix4.size()), colorMatrix4.data());
    }
    TIFFSetField(tif, TIFFTAG_CALIBRATIONILLUMINANT1, calibrationIlluminant);
    if (asShotNeutral4.empty()) {
        TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, asShotNeutral.data());
    } else {
        TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, int(asShotNeutral4.size()), asShotNeutral4.data());
    }
    if (orientation) {
        // The value 1 only reserves the entry, so that the final patch can overwrite it in place
        // without moving any offsets.
        TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(1));  // libtiff refuses 0 and 9: patched below
    }
    // The zero offsets are placeholders. Once IFD0 is written, libtiff puts the next subIfdCount
    // directories into SubIFDs and fills in their real offsets.
    TIFFSetField(tif, TIFFTAG_SUBIFD, subIfdCount, subIfdOffsets);
    if (hasThumbnail) {
        writeJpegIfd(tif, thumbnailSize, FILETYPE_REDUCEDIMAGE);
    } else {
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 1u);
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1u);
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 1u);
        uint8_t pixel = 0;
        TIFFWriteEncodedStrip(tif, 0, &pixel, 1);
    }
    if (!TIFFWriteDirectory(tif)) {
        throw std::runtime_error("IFD0");
    }

    // SubIFD 1: the raw CFA image.
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0u);
    // TIFFWriteDirectory leaves an empty directory behind, so nothing carries over from IFD0 and
    // each tag the raw image needs is set here.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, 32803);  // CFA
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    if (losslessJpeg) {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, losslessJpeg->tileWidth);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, losslessJpeg->tileLength);
    } else {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    }
    // The tag takes rows before columns, hence height first.
    const uint16_t repeat[2] = {cfaHeight, cfaWidth};
    TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, repeat);
    TIFFSetField(tif, TIFFTAG_CFAPATTERN, int(cfa.size()), cfa.data());
    if (!planeColours.empty()) {
        TIFFSetField(tif, TIFFTAG_CFAPLANECOLOR, int(planeColours.size()), planeColours.data());
    }
    TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, &whiteLevel);
    // Zero is DNG's default black level, so leaving the tag out means the same.
    if (blackLevel != 0) {
        TIFFSetField(tif, TIFFTAG_BLACKLEVEL, 1, &blackLevel);
    }
    if (activeArea) {
        TIFFSetField(tif, TIFFTAG_ACTIVEAREA, activeArea->data());
    }
    if (defaultScale) {
        TIFFSetField(tif, TIFFTAG_DEFAULTSCALE, defaultScale->data());
    }
    if (defaultCrop) {
        const float origin[2] = {(*defaultCrop)[0], (*defaultCrop)[1]};
        const float size[2] = {(*defaultCrop)[2], (*defaultCrop)[3]};
        TIFFSetField(tif, TIFFTAG_DEFAULTCROPORIGIN, origin);
        TIFFSetField(tif, TIFFTAG_DEFAULTCROPSIZE, size);
    }
    const uint32_t top = activeArea ? (*activeArea)[0] : 0;
    const uint32_t left = activeArea ? (*activeArea)[1] : 0;
    std::vector<uint16_t> samples(size_t(width) * height);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            // Rows above the active area make y - top wrap around below zero. Adding a multiple of
            // the period brings it back without changing the phase: y = 0, top = 3, cfaHeight = 2
            // gives 1997 % 2 = 1. Without it, a period such as 6, which does not divide 2^32,
            // would come out shifted. This holds while top is at most 1000 periods; columns work
            // alike.
            const uint32_t row = (y - top + cfaHeight * 1000u) % cfaHeight;
            const uint32_t col = (x - left + cfaWidth * 1000u) % cfaWidth;
            // The callback gets full sensor coordinates, so it is also asked for pixels in the
            // border outside the active area.
            samples[size_t(y) * width + x] = sample(x, y, cfa[row * cfaWidth + col]);
        }
    }
    if (losslessJpeg) {
        // Full tiles, the parts past the image's edges repeating its last row and column.
        const LosslessJpegTiles& t = *losslessJpeg;
        uint32_t tile = 0;
        for (uint32_t ty = 0; ty < height; ty += t.tileLength) {
            // Tiles are numbered left to right, then down, as TIFF indexes them. A 64 x 48 image
            // in 32 x 16 tiles has six, and the one at tx = 32, ty = 16 is number 3.
            for (uint32_t tx = 0; tx < width; tx += t.tileWidth, ++tile) {
                std::vector<uint16_t> tileSamples(size_t(t.tileWidth) * t.tileLength);
                for (uint32_t y = 0; y < t.tileLength; ++y) {
                    for (uint32_t x = 0; x < t.tileWidth; ++x) {
                        // With width 70 and 32-pixel tiles, the third tile starts at 64 and its
                        // columns 70 to 95 all repeat column 69.
                        tileSamples[size_t(y) * t.tileWidth + x] =
                            samples[size_t(std::min(ty + y, height - 1)) * width + std::min(tx + x, width - 1)];
                    }
                }
                // Each tile row is passed as tileWidth / components samples per component, for
                // example 32 / 2 = 16. The tile width must be a multiple of components, or the
                // encoder's lines would no longer line up with the tile's rows.
                std::vector<uint8_t> encoded = encodeLosslessJpeg(tileSamples, int(t.tileWidth) / t.components,
                                                                  int(t.tileLength), t.components, t.predictor);
                if (TIFFWriteRawTile(tif, tile, encoded.data(), tmsize_t(encoded.size())) < 0) {
                    throw std::runtime_error("raw tile");
                }
            }
        }
        if (!TIFFWriteDirectory(tif)) throw std::runtime_error("raw IFD");
    } else if (TIFFWriteEncodedStrip(tif, 0, samples.data(), tmsize_t(samples.size() * 2)) < 0 ||
               !TIFFWriteDirectory(tif)) {
        throw std::runtime_error("raw IFD");
    }

    // SubIFD 2: the large preview.
    if (previewSize > 0) {
        writeJpegIfd(tif, previewSize, FILETYPE_REDUCEDIMAGE);
        if (!TIFFWriteDirectory(tif)) {
            throw std::runtime_error("preview IFD");
        }
    }
    // Closing flushes the file and ends libtiff's part. The patches below reread the file by path,
    // so they have to come after this.
    TIFFClose(tif);

    if (losslessJpeg) {
        // The tiles went in raw with no compression declared (libtiff's own JPEG codec
        // refuses 16 bits): declare the first SubIFD's tiles lossless JPEG, compression 7.
        std::vector<uint8_t> bytes = readBytes(path);
        auto u16 = [&](size_t at) { return uint32_t(bytes[at] | bytes[at + 1] << 8); };
        auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
        // Finds a tag's entry in a directory: a 2-byte entry count, then 12 bytes per entry
        // holding tag, type, count and, at +8, the value or its offset.
        auto entryOf = [&](uint32_t ifd, uint32_t tag) -> size_t {
            for (uint32_t i = 0; i < u16(ifd); ++i) {
                if (u16(ifd + 2 + 12 * size_t(i)) == tag) return ifd + 2 + 12 * size_t(i);
            }
            throw std::runtime_error("tag missing");
        };
        const size_t subIfds = entryOf(u32(4), 330);
        // A single SubIFD offset fits in the entry's value field. Two do not, so the field then
        // points to an array whose first element is the raw directory.
        const uint32_t raw = u32(subIfds + 4) == 1 ? u32(subIfds + 8) : u32(u32(subIfds + 8));
        // Only the low byte changes: the stored value was COMPRESSION_NONE, which is 1, so the
        // high byte is already zero.
        bytes[entryOf(raw, 259) + 8] = 7;
        writeBytes(path, bytes);
    }

    if (orientation && *orientation != 1) {
        // IFD0's Orientation entry (little-endian file): tag 274, SHORT value at +8.
        std::vector<uint8_t> bytes = readBytes(path);
        // Bytes 4 to 7 of the TIFF header hold the offset of IFD0.
        const uint32_t ifd0 = uint32_t(bytes[4] | bytes[5] << 8 | bytes[6] << 16 | bytes[7] << 24);
        const uint16_t entries = uint16_t(bytes[ifd0] | bytes[ifd0 + 1] << 8);
        for (uint32_t i = 0; i < entries; ++i) {
            const size_t at = ifd0 + 2 + 12 * size_t(i);
            if ((bytes[at] | bytes[at + 1] << 8) == 274) {
                bytes[at + 8] = uint8_t(*orientation & 0xFF);
                bytes[at + 9] = uint8_t(*orientation >> 8);
            }
        }
        writeBytes(path, bytes);
    }
}

// Predicts each sample from its neighbours and Huffman-codes the difference. The samples must hold
// lines x lineWidth x components values, row by row, and predictor must lie in 1..7 because it
// indexes a table directly.
std::vector<uint8_t> encodeLosslessJpeg(const std::vector<uint16_t>& samples, int lineWidth, int lines,
                                        int components, int predictor) {
    // One table for every component: difference categories 0..16 by code length.
    const uint8_t counts[16] = {0, 1, 2, 4, 5, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    uint16_t code[17];
    int length[17];
    {
        int symbol = 0;
        uint16_t next = 0;
        for (int bits = 1; bits <= 16; ++bits) {
            // Assigns canonical codes: consecutive within a length, then shifted left for the
            // next. Category 0 gets 00, categories 1 and 2 get 010 and 011, and the last, 16, gets
            // 111110. The all-ones code, which JPEG forbids, stays unused.
            for (int i = 0; i < counts[bits - 1]; ++i, ++symbol, ++next) {
                code[symbol] = next;
                length[symbol] = bits;
            }
            next = uint16_t(next << 1);
        }
    }
    std::vector<uint8_t> out = {0xFF, 0xD8};
    auto segment = [&](uint8_t marker, const std::vector<uint8_t>& body) {
        // A JPEG segment's length counts its own two bytes but not the marker, hence size + 2.
        out.insert(out.end(), {0xFF, marker, uint8_t((body.size() + 2) >> 8), uint8_t(body.size() + 2)});
        out.insert(out.end(), body.begin(), body.end());
    };
    std::vector<uint8_t> frame = {16, uint8_t(lines >> 8), uint8_t(lines), uint8_t(lineWidth >> 8),
                                  uint8_t(lineWidth), uint8_t(components)};
    for (int c = 0; c < components; ++c) frame.insert(frame.end(), {uint8_t(c + 1), 0x11, 0});
    segment(0xC3, frame);
    std::vector<uint8_t> table = {0x00};
    table.insert(table.end(), counts, counts + 16);
    for (uint8_t symbol = 0; symbol <= 16; ++symbol) table.push_back(symbol);
    segment(0xC4, table);
    std::vector<uint8_t> scan = {uint8_t(components)};
    for (int c = 0; c < components; ++c) scan.insert(scan.end(), {uint8_t(c + 1), 0x00});
    // In a lossless scan the first of these bytes selects the predictor; the last one, zero, means
    // no point transform.
    scan.insert(scan.end(), {uint8_t(predictor), 0, 0});
    segment(0xDA, scan);

    uint32_t buffer = 0;
    int filled = 0;
    auto put = [&](uint32_t bits, int count) {
        for (int i = count - 1; i >= 0; --i) {
            buffer = buffer << 1 | ((bits >> i) & 1);
            if (++filled == 8) {
                out.push_back(uint8_t(buffer));
                // A zero byte must follow every 0xFF in the coded data, or a decoder would take it
                // for the start of a marker.
                if (uint8_t(buffer) == 0xFF) out.push_back(0);
                buffer = 0;
                filled = 0;
            }
        }
    };
    const size_t lineLength = size_t(lineWidth) * size_t(components);
    for (int y = 0; y < lines; ++y) {
        for (size_t i = 0; i < lineLength; ++i) {
            const int c = int(i % size_t(components));
            const uint16_t* line = samples.data() + size_t(y) * lineLength;
            // On the first line there is nothing above, so the pointer stays inside the buffer;
            // the branches for y == 0 never read it.
            const uint16_t* above = y > 0 ? line - lineLength : line;
            int prediction;
            if (i < size_t(components)) {
                prediction = y == 0 ? 1 << 15 : above[c];
            } else if (y == 0) {
                prediction = line[i - size_t(components)];
            } else {
                const int a = line[i - size_t(components)], b = above[i], d = above[i - size_t(components)];
                // Here a is left, b above and d above left, within the same component. With a =
                // 100, b = 110, d = 104, predictors 4 to 7 give 106, 103, 108 and 105.
                const int predictions[8] = {0, a, b, d, a + b - d, a + ((b - d) >> 1), b + ((a - d) >> 1), (a + b) >> 1};
                prediction = predictions[predictor];
            }
            // A sample of 65535 predicted as 0 becomes -1 and costs category 1; the decoder's
            // 16-bit addition wraps back to 65535.
            int diff = int(int16_t(uint16_t(line[i] - prediction)));  // modulo 2^16, in -32768..32767
            int category = 0;
            while (category < 16 && (std::abs(diff) >> category) != 0) ++category;
            // The category is the bit length of the absolute difference: 5 gives 3, and -32768
            // gives 16, which has no extra bits.
            put(code[category], length[category]);
            // Negative differences are offset so that their top bit is 0: in category 3, 5 is sent
            // as 101 and -5 as 010.
            if (category > 0 && category < 16) put(uint32_t(diff < 0 ? diff + (1 << category) - 1 : diff), category);
        }
    }
    if (filled > 0) put(0xFF, 8 - filled);  // pad with ones
    out.insert(out.end(), {0xFF, 0xD9});
    return out;
}

std::vector<uint8_t> makeJpeg(int width, int height) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // libjpeg allocates and grows this buffer itself, but ownership passes to the caller, who
    // releases it with free.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(size_t(width) * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        for (int x = 0; x < width; ++x) {
            // Runs from 0 in the first column to 255 in the last; a one-pixel width divides by 1
            // instead of 0.
            const auto v = uint8_t((x * 255) / (width > 1 ? width - 1 : 1));
            row[size_t(x) * 3] = v;
            // Wraps modulo 256, so row 37 gives 259 - 256 = 3.
            row[size_t(x) * 3 + 1] = uint8_t(cinfo.next_scanline * 7);
            row[size_t(x) * 3 + 2] = uint8_t(255 - v);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    // The pointer and size are final only after jpeg_finish_compress, so the copy cannot move up.
    std::vector<uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

// A file that cannot be opened yields an empty vector, not an exception.
std::vector<uint8_t> readBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

namespace {

// base must stay the first member: onJpegError casts libjpeg's pointer to it back to the whole
// struct.
struct JpegError {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// libjpeg requires error_exit not to return, and its default ends the process. Jumping back to
// decodeJpeg turns a fatal error into an empty result.
void onJpegError(j_common_ptr cinfo) {
    std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

void silenceJpeg(j_common_ptr, int) {}

}  // namespace

std::optional<DecodedJpeg> decodeJpeg(const uint8_t* data, size_t length) {
    jpeg_decompress_struct cinfo{};
    JpegError error{};
    cinfo.err = jpeg_std_error(&error.base);
    error.base.error_exit = &onJpegError;
    error.base.emit_message = &silenceJpeg;
    std::vector<uint8_t> row;
    // Has to be armed before the first libjpeg call that can fail. The zeroed cinfo lets the
    // destroy call work even when creation itself failed.
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return std::nullopt;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(length));
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    // The output dimensions are set by jpeg_start_decompress, so the row cannot be sized earlier.
    row.resize(size_t(cinfo.output_width) * size_t(cinfo.output_components));
    // Every scanline is decoded although only the size is returned, so that fatal errors in the
    // image data surface too, not just those in the header.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&cinfo, rows, 1);
    }
    const DecodedJpeg decoded{int(cinfo.output_width), int(cinfo.output_height)};
    const bool clean = error.base.num_warnings == 0;
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    if (!clean) {
        return std::nullopt;  // libjpeg pads a truncated stream with a warning
    }
    return decoded;
}

}  // namespace vt::test
