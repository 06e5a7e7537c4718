// SPDX-License-Identifier: GPL-3.0-or-later
// CMYK files come out as sRGB: JPEG (Adobe's inverted storage) and TIFF (plain).
#include "Platform/Image/ImageSource.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include <jpeglib.h>
#include <tiffio.h>

namespace vt::platform {
namespace {

// Four 8 x 8 patches side by side: no ink, full cyan, full black, 50 % magenta.
const std::uint8_t kInks[4][4] = {{0, 0, 0, 0}, {255, 0, 0, 0}, {0, 0, 0, 255}, {0, 128, 0, 0}};
// Four patches of 8 pixels make the width of 32. Each patch fills whole 8 x 8 JPEG blocks, so
// compression does not blend neighbouring inks.
constexpr int kWidth = 32, kHeight = 8;

// Builds interleaved four-channel samples, one byte per ink, that both encoders share. Inversion
// turns full cyan {255, 0, 0, 0} into {0, 255, 255, 255}.
std::vector<std::uint8_t> inkSamples(bool inverted) {
    std::vector<std::uint8_t> samples(kWidth * kHeight * 4);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            for (int c = 0; c < 4; ++c) {
                const std::uint8_t ink = kInks[x / 8][c];
                samples[(y * kWidth + x) * 4 + c] = inverted ? 255 - ink : ink;
            }
    return samples;
}

// As Photoshop writes it: CMYK with an Adobe marker, samples stored inverted.
std::string adobeCmykJpeg() {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0, libjpeg allocates the output itself and enlarges it as
    // needed. `out` and `size` are final only after jpeg_finish_compress.
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = kWidth;
    cinfo.image_height = kHeight;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    // The defaults are derived from in_color_space, so that must be set first. The quality and
    // marker settings follow because this call would reset them.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    cinfo.write_Adobe_marker = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<std::uint8_t> samples = inkSamples(true);
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = samples.data() + cinfo.next_scanline * kWidth * 4;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The bytes are copied out before the buffer is freed; jpeg_destroy_compress does not release
    // it, so it is the caller's to free.
    std::string bytes(reinterpret_cast<char*>(out), size);
    std::free(out);
    return bytes;
}

// Writes the uninverted samples through a temporary file and returns its bytes. `bits` is 8 or 16;
// any value other than 8 takes the 16-bit row path.
std::string cmykTiff(int bits) {
    char path[] = "/tmp/vt-cmyk-XXXXXX";
    // mkstemp creates the file to reserve a unique name; the descriptor is not needed, as libtiff
    // opens the path itself.
    const int fd = mkstemp(path);
    close(fd);
    TIFF* tif = TIFFOpen(path, "w");
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_SEPARATED);
    TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    const std::vector<std::uint8_t> samples = inkSamples(false);
    for (int y = 0; y < kHeight; ++y) {
        if (bits == 8) {
            TIFFWriteScanline(tif, const_cast<std::uint8_t*>(samples.data() + y * kWidth * 4), y, 0);
        } else {
            std::vector<std::uint16_t> row(kWidth * 4);
            // Multiplying by 257 spreads 0..255 exactly over 0..65535: 255 becomes 65535 and 128
            // becomes 32896.
            for (int i = 0; i < kWidth * 4; ++i) row[i] = std::uint16_t(samples[y * kWidth * 4 + i] * 257);
            TIFFWriteScanline(tif, row.data(), y, 0);
        }
    }
    // Closing writes out the TIFF directory, so it has to happen before the file is read back.
    TIFFClose(tif);
    std::FILE* f = std::fopen(path, "rb");
    std::string bytes;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
    std::fclose(f);
    std::remove(path);
    return bytes;
}

// The source must still report CMYK, while the decoded picture is sRGB at the expected depth. The
// colour bounds are loose because the exact values depend on the ink conversion.
void expectInkPatches(const std::string& bytes, int bits) {
    auto source = ImageSource::fromBytes(bytes);
    ASSERT_TRUE(source.ok()) << source.error().message;
    EXPECT_EQ(source->properties().colorModel, ColorModel::cmyk);
    auto picture = source->decode();
    ASSERT_TRUE(picture.ok()) << picture.error().message;
    EXPECT_TRUE(picture->colorSpace().isSRGB());
    EXPECT_EQ(picture->bitsPerComponent(), bits);
    auto rgb = [&](int patch) {
        // Samples the middle of a patch, away from its edges: x is 4, 12, 20 or 28, on row 4. The
        // decoded picture has three channels, hence x * 3 + c.
        const int x = patch * 8 + 4;
        // Dividing by 257 brings 16-bit values back to 0..255, so the same bounds serve both
        // depths.
        const double scale = bits == 16 ? 257.0 : 1.0;
        std::array<double, 3> v{};
        for (int c = 0; c < 3; ++c) v[c] = (bits == 16 ? picture->row16(4)[x * 3 + c] : picture->row(4)[x * 3 + c]) / scale;
        return v;
    };
    const auto paper = rgb(0), cyan = rgb(1), black = rgb(2), magenta = rgb(3);
    for (int c = 0; c < 3; ++c) EXPECT_GT(paper[c], 225) << "no ink is paper white";
    EXPECT_LT(cyan[0], 90);
    EXPECT_GT(cyan[2], 170);
    for (int c = 0; c < 3; ++c) EXPECT_LT(black[c], 80) << "full black ink is dark";
    EXPECT_GT(magenta[0], 200);
    EXPECT_LT(magenta[1], 190);
}

// If the inversion were missed, the patch without ink would decode as full ink and fail the
// paper-white check.
TEST(CmykDecodingTests, AdobeJpegIsReadAsInvertedInk) {
    expectInkPatches(adobeCmykJpeg(), 8);
}

TEST(CmykDecodingTests, TiffAt8And16Bits) {
    expectInkPatches(cmykTiff(8), 8);
    expectInkPatches(cmykTiff(16), 16);
}

}  // namespace
}  // namespace vt::platform
