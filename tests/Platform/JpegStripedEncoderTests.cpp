// SPDX-License-Identifier: GPL-3.0-or-later
// A large picture's JPEG is coded in stripes on several threads: read by the system's
// libjpeg, it must be the picture a single pass codes, with the same metadata.
#include "Platform/Image/Detail/Encoders.h"
#include "Platform/Image/Resampler.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace vt::platform::detail {
namespace {

// A colour gradient with texture and a mark in the top left corner, so that every block has
// detail, neighbouring blocks differ in DC, and a turn or a swapped stripe shows. 301 x 270
// is neither whole MCUs nor whole stripes of 128 rows. At 16 bits with alpha, as a develop
// hands it over, the low bytes decide the rounding to 8 bits.
Picture texturedPicture(int width, int height, PixelFormat format) {
    auto buffer = PictureBuffer::allocate(width, height, format);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const unsigned noise = (unsigned(x) * 2654435761u ^ unsigned(y) * 40503u) >> 27;  // 0..31
            const bool mark = x < 40 && y < 24;
            const unsigned rgb[4] = {mark ? 250 : (x * 200u) / width + noise, mark ? 10 : (y * 200u) / height + noise,
                                     (x + y) % 97 + noise * 3, 255};
            for (int c = 0; c < format.channels; ++c) {
                if (format.bitsPerComponent == 8) buffer->row(y)[x * format.channels + c] = std::uint8_t(rgb[c]);
                else buffer->row16(y)[x * format.channels + c] = std::uint16_t(rgb[c] * 257 + (x * 131 + y) % 257 - 128);
            }
        }
    }
    return std::move(*buffer).freeze(ColorSpace::sRGB());
}

struct Decoded {
    int width = 0, height = 0;
    long warnings = 0;  // corrupt data (a misplaced restart marker, say) is a warning
    std::vector<std::uint8_t> rgb;
    std::string exif, icc;
    bool baseline = false;
};

void noOutput(j_common_ptr) {}

Decoded decode(const std::string& file) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    err.output_message = noOutput;
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(file.data()), file.size());
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    Decoded d;
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        if (m->marker == JPEG_APP0 + 1) d.exif.assign(reinterpret_cast<const char*>(m->data), m->data_length);
    }
    JOCTET* icc = nullptr;
    unsigned iccSize = 0;
    if (jpeg_read_icc_profile(&cinfo, &icc, &iccSize)) {
        d.icc.assign(reinterpret_cast<const char*>(icc), iccSize);
        std::free(icc);
    }
    d.baseline = !cinfo.progressive_mode && !cinfo.arith_code && file.find("\xFF\xC0") != std::string::npos;
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    d.width = int(cinfo.output_width);
    d.height = int(cinfo.output_height);
    d.rgb.resize(std::size_t(d.width) * d.height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = d.rgb.data() + std::size_t(cinfo.output_scanline) * d.width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    d.warnings = err.num_warnings;
    jpeg_destroy_decompress(&cinfo);
    return d;
}

TEST(JpegStripedEncoder, DecodesToThePixelsAndMetadataOfASinglePass) {
    const std::string icc(3000, '\x5A');  // a profile too large for nothing but one marker
    struct Case {
        double quality;
        std::optional<int> orientation;
        int cyclesPerStripe;
        PixelFormat format;
    };
    for (const Case& c : {Case{0.85, 6, 1, PixelFormat::rgb8()}, Case{1.0, std::nullopt, 1, PixelFormat::rgb8()},
                          Case{0.5, 3, 2, PixelFormat::rgb8()}, Case{0.85, std::nullopt, 1, PixelFormat::rgba16()}}) {
        SCOPED_TRACE(testing::Message() << "quality " << c.quality << ", stripes of " << c.cyclesPerStripe << ", "
                                        << c.format.bitsPerComponent << " bits");
        const Picture picture = texturedPicture(301, 270, c.format);
        EncodeOptions options;
        options.quality = c.quality;
        options.orientation = c.orientation;
        const auto single = encodeJpegInOnePass(*convertPixelFormat(picture, PixelFormat::rgb8()), options, icc);
        const auto striped = encodeJpegInStripes(picture, options, icc, c.cyclesPerStripe);
        ASSERT_TRUE(single && striped);
        const Decoded expected = decode(*single), got = decode(*striped);
        EXPECT_EQ(got.warnings, 0);
        EXPECT_TRUE(got.baseline);
        EXPECT_EQ(got.width, 301);
        EXPECT_EQ(got.height, 270);
        EXPECT_TRUE(got.rgb == expected.rgb);
        EXPECT_EQ(got.icc, icc);
        EXPECT_EQ(got.exif, expected.exif);
        EXPECT_EQ(got.exif.empty(), !c.orientation);
        // Huffman tables fitted to the whole picture: only the restart markers cost more.
        EXPECT_LT(double(striped->size()), double(single->size()) * 1.02 + 200.0);
    }
}

}  // namespace
}  // namespace vt::platform::detail
