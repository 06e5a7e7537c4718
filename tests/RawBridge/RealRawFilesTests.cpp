// SPDX-License-Identifier: GPL-3.0-or-later
// Real camera files: sizes and orientation as exiftool reports them, the shooting facts,
// embedded previews, and files whose image data was stripped or cut short.
#include "RawBridgeImagePtr.h"
#include "RawBridge/RawBridge.h"
#include "SyntheticDng.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <memory>


namespace vt {
namespace {

using ImagePtr = test::RawBridgeImagePtr;

using test::rawDecode;

std::filesystem::path fixture(const std::string& relative) { return test::fixturesDir() / relative; }

bool allInRange(const RawBridgeImage& image) {
    const size_t count = size_t(image.width) * size_t(image.height) * 3;
    for (size_t i = 0; i < count; ++i) {
        if (!std::isfinite(image.pixels[i]) || image.pixels[i] < 0 || image.pixels[i] > 64) return false;
    }
    return true;
}

// The preview's bytes, checked for SOI/EOI markers and decoded.
std::optional<test::DecodedJpeg> previewOf(const std::filesystem::path& path) {
    size_t length = 0;
    uint8_t* data = rawbridge_extract_preview(path.c_str(), &length);
    if (data == nullptr) return std::nullopt;
    std::optional<test::DecodedJpeg> decoded;
    if (length >= 4 && data[0] == 0xFF && data[1] == 0xD8 && data[length - 2] == 0xFF && data[length - 1] == 0xD9) {
        decoded = test::decodeJpeg(data, length);
    }
    rawbridge_free_buffer(data);
    return decoded;
}

TEST(RealRawFilesTest, NikonDngsDecodeWithTheirFacts) {
    // exiftool: DefaultCropSize 4294 x 2852 (origin 8, 8), Orientation 1 (Horizontal),
    // ISO 200, FNumber 6.3, FocalLength 24 mm, ExposureTime 1/160 and 1/640; a
    // 1280 x 850 JPEG preview of 275929 and 277307 bytes.
    struct Case {
        const char* file;
        float exposure;
    };
    ImagePtr halves[2];
    int index = 0;
    for (const Case& c : {Case{"hdrmerge-0.5+git20200117/sample1.dng", 1.0f / 160},
                          Case{"hdrmerge-0.5+git20200117/sample2.dng", 1.0f / 640}}) {
        const auto path = fixture(c.file);
        ASSERT_EQ(rawbridge_probe(path.c_str()), 1);
        const ImagePtr full = rawDecode(path, 0);
        ASSERT_TRUE(full) << c.file;
        EXPECT_EQ(full->width, 4294);
        EXPECT_EQ(full->height, 2852);
        EXPECT_EQ(full->orientation, 1u);
        EXPECT_STREQ(full->make, "Nikon");
        EXPECT_STREQ(full->model, "D5000");
        EXPECT_EQ(full->iso, 200.0f);
        EXPECT_FLOAT_EQ(full->exposure_time, c.exposure);
        EXPECT_FLOAT_EQ(full->f_number, 6.3f);
        EXPECT_FLOAT_EQ(full->focal_length, 24.0f);
        EXPECT_NEAR(full->wb_multipliers[0], 1.0f / 0.576577f, 1e-3f);  // AsShotNeutral 0.576577 1 0.717087
        EXPECT_EQ(full->wb_multipliers[1], 1.0f);
        EXPECT_NEAR(full->wb_multipliers[2], 1.0f / 0.717087f, 1e-3f);
        EXPECT_TRUE(allInRange(*full));

        ImagePtr half = rawDecode(path, 1);
        ASSERT_TRUE(half);
        EXPECT_EQ(half->width, 2147);
        EXPECT_EQ(half->height, 1426);
        EXPECT_TRUE(allInRange(*half));

        const auto preview = previewOf(path);
        ASSERT_TRUE(preview) << c.file;
        EXPECT_EQ(preview->width, 1280);
        EXPECT_EQ(preview->height, 850);
        halves[index++] = std::move(half);
    }

    // Linear light: the same scene at four times the exposure is four times as bright
    // wherever both shots stay well below white (chosen on both, so that noise biases
    // neither way).
    double brighter = 0, darker = 0;
    const size_t count = size_t(halves[0]->width) * size_t(halves[0]->height) * 3;
    for (size_t i = 0; i < count; i += 3) {
        const float* a = halves[0]->pixels + i;
        const float* b = halves[1]->pixels + i;
        if (std::max({a[0], a[1], a[2]}) < 0.8f && std::max({b[0], b[1], b[2]}) < 0.2f) {
            brighter += double(a[0]) + a[1] + a[2];
            darker += double(b[0]) + b[1] + b[2];
        }
    }
    ASSERT_GT(darker, 0.0);
    EXPECT_NEAR(brighter / darker, 4.0, 0.15);
}

// 16-bit RGB PNG as luma per pixel, in sRGB-encoded units 0..1.
std::vector<double> pngLuma(const std::filesystem::path& path, int& width, int& height) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return {};
    width = int(image.width);
    height = int(image.height);
    std::vector<double> luma(size_t(width) * size_t(height));
    for (size_t i = 0; i < luma.size(); ++i) {
        luma[i] = (0.2126 * rgb[i * 3] + 0.7152 * rgb[i * 3 + 1] + 0.0722 * rgb[i * 3 + 2]) / 255.0;
    }
    return luma;
}

double correlation(const std::vector<double>& a, const std::vector<double>& b) {
    const double n = double(a.size());
    double ma = 0, mb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ma += a[i];
        mb += b[i];
    }
    ma /= n;
    mb /= n;
    double cov = 0, va = 0, vb = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        cov += (a[i] - ma) * (b[i] - mb);
        va += (a[i] - ma) * (a[i] - ma);
        vb += (b[i] - mb) * (b[i] - mb);
    }
    return cov / std::sqrt(va * vb);
}

TEST(RealRawFilesTest, KodakRawMatchesItsReferenceDecode) {
    // exiftool cannot read this headerless raw; its reference PNG is 1216 x 912 and the
    // file carries no orientation and no embedded preview.
    const auto path = fixture("kimageformats-6.13.0/RAW_KODAK_C330_FORMAT_NONE_YRGB.raw");
    const ImagePtr image = rawDecode(path, 0);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 1216);
    EXPECT_EQ(image->height, 912);
    EXPECT_EQ(image->orientation, 1u);
    EXPECT_STREQ(image->make, "Kodak");
    EXPECT_STREQ(image->model, "C330");
    EXPECT_TRUE(allInRange(*image));
    EXPECT_FALSE(previewOf(path));

    int width = 0, height = 0;
    const std::vector<double> reference =
        pngLuma(fixture("kimageformats-6.13.0/RAW_KODAK_C330_FORMAT_NONE_YRGB.png"), width, height);
    ASSERT_EQ(width, image->width);
    ASSERT_EQ(height, image->height);
    // Same picture, whatever the reference's brightness and white balance: the sRGB-
    // encoded luma of both correlates closely, pixel by pixel.
    std::vector<double> ours(reference.size());
    for (size_t i = 0; i < ours.size(); ++i) {
        const float* p = image->pixels + i * 3;
        const double linear = 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
        ours[i] = std::pow(std::min(linear, 1.0), 1 / 2.4);
    }
    EXPECT_GT(correlation(ours, reference), 0.95);

    const ImagePtr half = rawDecode(path, 1);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->width, 608);
    EXPECT_EQ(half->height, 456);
}

TEST(RealRawFilesTest, StrippedAndTruncatedFilesNeverCrash) {
    // Metadata-only files of many makers (image data stripped or pruned): null, or an
    // image whose every value is in range; previews null or a decodable JPEG.
    const char* files[] = {
        "exiftool-12.57/CanonRaw.cr2",  "exiftool-12.57/CanonRaw.cr3",   "exiftool-12.57/CanonRaw.crw",
        "exiftool-12.57/DNG.dng",       "exiftool-12.57/FujiFilm.raf",   "exiftool-12.57/Minolta.mrw",
        "exiftool-12.57/Nikon.nef",     "exiftool-12.57/Panasonic.rw2",  "exiftool-12.57/PhaseOne.iiq",
        "exiftool-12.57/Sigma.x3f",     "tracker-miners-3.4.3/raw-cr2.cr2", "exiv2-0.27.6/IMG_1361.dng",
        "exiv2-0.27.6/Canon-R6-pruned.CR3", "exiv2-0.27.6/exiv2-canon-powershot-s40.crw",
    };
    int previews = 0;
    for (const char* file : files) {
        const auto path = fixture(file);
        ASSERT_TRUE(std::filesystem::exists(path)) << file;
        for (const int32_t half : {0, 1}) {
            const ImagePtr image = rawDecode(path, half);
            if (image) {
                EXPECT_TRUE(allInRange(*image)) << file;
                EXPECT_GT(image->width, 0);
            }
        }
        (void)rawbridge_probe(path.c_str());
        size_t length = 0;
        if (uint8_t* data = rawbridge_extract_preview(path.c_str(), &length)) {
            EXPECT_TRUE(test::decodeJpeg(data, length)) << file;
            rawbridge_free_buffer(data);
            ++previews;
        }
    }
    EXPECT_GE(previews, 3);  // RAF, RW2, CR3 and CRW keep theirs

    // A real DNG cut short inside its lossless-JPEG sensor data.
    test::TempDir dir;
    const std::vector<uint8_t> bytes = test::readBytes(fixture("hdrmerge-0.5+git20200117/sample2.dng"));
    const auto cut = dir / "cut.dng";
    test::writeBytes(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + ptrdiff_t(bytes.size() * 3 / 4)));
    EXPECT_FALSE(rawDecode(cut, 0));
    EXPECT_FALSE(rawDecode(cut, 1));
    EXPECT_TRUE(previewOf(cut));  // the preview lies before the cut

    // A phone's DNG cut before its first tile: its tiles would all come out black.
    EXPECT_FALSE(rawDecode(fixture("exiv2-0.27.6/IMG_1361.dng"), 0));
    EXPECT_FALSE(rawDecode(fixture("exiv2-0.27.6/IMG_1361.dng"), 1));
}

}  // namespace
}  // namespace vt
