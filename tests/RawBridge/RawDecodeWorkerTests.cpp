// SPDX-License-Identifier: GPL-3.0-or-later
// Decodes of synthetic DNGs written with libtiff: levels, colour placement, crops,
// orientation, half size and damaged files.
#include "RawBridgeImagePtr.h"
#include "RawBridge/CameraRawDecoder.h"
#include "RawBridge/RawBridge.h"
#include "SyntheticDng.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace vt {
namespace {

using ImagePtr = test::RawBridgeImagePtr;

using test::rawDecode;

const float* pixelAt(const RawBridgeImage& image, int x, int y) {
    return image.pixels + (size_t(y) * size_t(image.width) + size_t(x)) * 3;
}

class RawDecodeWorkerTest : public ::testing::Test {
protected:
    std::filesystem::path write(const test::SyntheticDng& dng, const std::string& name = "image.dng") {
        const auto path = dir_ / name;
        dng.write(path);
        return path;
    }
    test::TempDir dir_;
};

TEST_F(RawDecodeWorkerTest, RescalesLinearlyFromBlackToWhite) {
    // Black 256, white 4096: a quarter and a half of the range, in vertical bands.
    test::SyntheticDng dng;
    dng.blackLevel = 256;
    dng.whiteLevel = 4096;
    dng.sample = [](uint32_t x, uint32_t, int) { return uint16_t(x < 32 ? 256 + 960 : 256 + 1920); };
    const ImagePtr image = rawDecode(write(dng));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->width, 64);
    ASSERT_EQ(image->height, 48);
    EXPECT_EQ(image->channels, 3);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(pixelAt(*image, 8, 20)[c], 0.25f, 1e-4f);
        EXPECT_NEAR(pixelAt(*image, 50, 20)[c], 0.5f, 1e-4f);
    }
}

TEST_F(RawDecodeWorkerTest, DemosaicReconstructsSmoothGradients) {
    // A grey plane tilted in x and y: every channel of every interior pixel must come
    // back as the plane's value at that pixel, whatever its place in the mosaic.
    test::SyntheticDng dng;
    dng.sample = [](uint32_t x, uint32_t y, int) { return uint16_t(500 + 20 * x + 30 * y); };
    const ImagePtr image = rawDecode(write(dng));
    ASSERT_TRUE(image);
    for (int y = 2; y < image->height - 2; ++y) {
        for (int x = 2; x < image->width - 2; ++x) {
            const float expected = float(500 + 20 * x + 30 * y) / 4000.0f;
            for (int c = 0; c < 3; ++c) {
                ASSERT_NEAR(pixelAt(*image, x, y)[c], expected, 1e-4f) << x << "," << y << " channel " << c;
            }
        }
    }
}

TEST_F(RawDecodeWorkerTest, KeepsValuesAboveWhite) {
    // Samples at 1.5 x white, red and blue balanced by 2: far above 1.0 after the
    // highlight pass has made the clipped pixel neutral (0.995 x the largest coefficient).
    test::SyntheticDng dng;
    dng.whiteLevel = 4000;
    dng.asShotNeutral = {0.5f, 1.0f, 0.5f};
    dng.sample = [](uint32_t, uint32_t, int) { return uint16_t(6000); };
    for (const int32_t half : {0, 1}) {
        const ImagePtr image = rawDecode(write(dng), half);
        ASSERT_TRUE(image);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(pixelAt(*image, 3, 3)[c], 0.995f * 2.0f, 1e-3f) << "half " << half;
        }
        EXPECT_FLOAT_EQ(image->wb_multipliers[0], 2.0f);
        EXPECT_FLOAT_EQ(image->wb_multipliers[2], 2.0f);
    }
}

TEST_F(RawDecodeWorkerTest, PlacesChannelsThroughActiveAreaAndDefaultCrop) {
    // Odd active-area offsets shift the mosaic phase; the colours must still land in
    // their channels. Camera RGB is sRGB here, so pixels are the channels times the
    // white balance (R x 1.25, B x 2).
    test::SyntheticDng dng;
    dng.width = 72;
    dng.height = 56;
    dng.cfa = {1, 0, 2, 1};  // GRBG
    dng.activeArea = std::array<uint32_t, 4>{3, 5, 53, 69};  // 64 x 50 from (5, 3)
    dng.defaultCrop = std::array<float, 4>{3, 5, 56, 40};  // odd origin: another phase again
    dng.asShotNeutral = {0.8f, 1.0f, 0.5f};
    dng.whiteLevel = 4000;
    dng.sample = [](uint32_t x, uint32_t y, int colour) {
        if (x < 5 || y < 3) return uint16_t(0);  // the masked border must not leak in
        const uint16_t byColour[3] = {400, 800, 600};
        return byColour[colour];
    };
    const auto path = write(dng);

    const ImagePtr full = rawDecode(path, 0);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->width, 56);
    EXPECT_EQ(full->height, 40);
    const ImagePtr half = rawDecode(path, 1);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->width, 28);
    EXPECT_EQ(half->height, 20);
    for (const RawBridgeImage* image : {full.get(), half.get()}) {
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{image->width - 1, image->height - 1}, std::pair{7, 5}}) {
            const float* p = pixelAt(*image, x, y);
            EXPECT_NEAR(p[0], 0.1f * 1.25f, 1e-4f) << image->width << " at " << x << "," << y;
            EXPECT_NEAR(p[1], 0.2f, 1e-4f);
            EXPECT_NEAR(p[2], 0.15f * 2.0f, 1e-4f);
        }
    }
}

TEST_F(RawDecodeWorkerTest, TurnsPixelsIntoTheFilesOrientation) {
    // A bright 8 x 8 block at the sensor's top-left corner.
    test::SyntheticDng dng;
    dng.sample = [](uint32_t x, uint32_t y, int) { return uint16_t(x < 8 && y < 8 ? 3000 : 400); };
    struct Case {
        std::optional<uint16_t> tag;
        uint32_t reported;
        int width, height;
        int brightX, brightY;  // where the block's corner pixel ends up
    };
    const Case cases[] = {
        {std::nullopt, 1, 64, 48, 0, 0},
        {uint16_t(1), 1, 64, 48, 0, 0},
        {uint16_t(3), 3, 64, 48, 63, 47},
        {uint16_t(6), 6, 48, 64, 47, 0},   // turned clockwise: top-left goes top-right
        {uint16_t(8), 8, 48, 64, 0, 63},
        {uint16_t(9), 9, 64, 48, 0, 0},    // out of range: reported, not applied
        {uint16_t(0), 1, 64, 48, 0, 0},    // the decoder's own reading would turn it
    };
    for (const Case& c : cases) {
        dng.orientation = c.tag;
        const ImagePtr image = rawDecode(write(dng));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->orientation, c.reported);
        EXPECT_EQ(image->width, c.width);
        EXPECT_EQ(image->height, c.height);
        EXPECT_GT(pixelAt(*image, c.brightX, c.brightY)[1], 0.5f) << "orientation " << c.reported;
        EXPECT_LT(pixelAt(*image, c.width - 1 - c.brightX, c.height - 1 - c.brightY)[1], 0.2f);
    }
}

TEST_F(RawDecodeWorkerTest, OrientationComesFromTheExifTagAlone) {
    test::SyntheticDng dng;
    for (const std::optional<uint16_t> tag : {std::optional<uint16_t>(), std::optional<uint16_t>(6)}) {
        dng.orientation = tag;
        const auto file = MappedFile::open(write(dng).string());
        ASSERT_TRUE(file);
        CameraRawDecoder decoder;
        ASSERT_TRUE(decoder.open(*file));
        // No tag: absent, not the decoder's own flip reading.
        EXPECT_EQ(decoder.metadata().orientation, tag ? std::optional<uint32_t>(6) : std::nullopt);
    }
}

TEST_F(RawDecodeWorkerTest, OtherLayoutsGoThroughTheDecodersOwnDevelop) {
    // Non-square pixels (DefaultScale 2 : 1) are for the decoder's 16-bit develop, which
    // stretches them; half size is then the 2 x 2 average of its result.
    test::SyntheticDng dng;
    dng.defaultScale = std::array<float, 2>{2, 1};
    dng.sample = [](uint32_t, uint32_t, int) { return uint16_t(2000); };  // half of white
    const auto path = write(dng);
    for (const auto& [half, width, height] : {std::tuple{0, 128, 48}, std::tuple{1, 64, 24}}) {
        const ImagePtr image = rawDecode(path, half);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, width);
        EXPECT_EQ(image->height, height);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(pixelAt(*image, width / 2, height / 2)[c], 0.5f, 0.002f);
        }
    }
}

TEST_F(RawDecodeWorkerTest, HalfSizeForAnyNonZeroFlag) {
    const auto path = write(test::SyntheticDng{});
    for (const auto& [flag, width, height] : {std::tuple{0, 64, 48}, std::tuple{1, 32, 24}, std::tuple{7, 32, 24}}) {
        const ImagePtr image = rawDecode(path, flag);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, width);
        EXPECT_EQ(image->height, height);
        EXPECT_EQ(image->channels, 3);
    }
}

TEST_F(RawDecodeWorkerTest, ReportsTheCameraFacts) {
    const ImagePtr image = rawDecode(write(test::SyntheticDng{}));
    ASSERT_TRUE(image);
    EXPECT_STREQ(image->make, "Vantrel");
    EXPECT_STREQ(image->model, "Synthetic");
    EXPECT_EQ(image->orientation, 1u);
}

TEST_F(RawDecodeWorkerTest, DamagedFilesGiveNull) {
    test::SyntheticDng dng;
    dng.width = 256;
    dng.height = 192;
    const auto path = write(dng);
    const std::vector<uint8_t> bytes = test::readBytes(path);
    ASSERT_TRUE(rawDecode(path));

    // Truncated anywhere from inside the header to just before the end.
    for (const double fraction : {0.001, 0.01, 0.3, 0.6, 0.9, 0.999}) {
        const auto cut = dir_ / "cut.dng";
        test::writeBytes(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + ptrdiff_t(bytes.size() * fraction)));
        EXPECT_FALSE(rawDecode(cut)) << fraction;
        EXPECT_FALSE(rawDecode(cut, 1)) << fraction;
    }
    // An empty file and a missing one.
    test::writeBytes(dir_ / "empty.dng", {});
    EXPECT_FALSE(rawDecode(dir_ / "empty.dng"));
    EXPECT_FALSE(rawDecode(dir_ / "missing.dng"));
}

TEST_F(RawDecodeWorkerTest, RefusesAbsurdDimensionsBeforeAllocating) {
    // A header that claims 65000 x 65000 samples (8 GB of raw data) over a few bytes.
    test::SyntheticDng dng;
    dng.width = 16;
    dng.height = 16;
    const auto path = write(dng);
    std::vector<uint8_t> bytes = test::readBytes(path);
    // Patch the raw IFD's ImageWidth and ImageLength (LONG values 16) to 65000.
    int patched = 0;
    for (size_t i = 0; i + 12 <= bytes.size(); i += 2) {
        const uint16_t tag = uint16_t(bytes[i] | bytes[i + 1] << 8);
        const uint16_t type = uint16_t(bytes[i + 2] | bytes[i + 3] << 8);
        const uint32_t value = uint32_t(bytes[i + 8] | bytes[i + 9] << 8);
        if ((tag == 256 || tag == 257) && (type == 3 || type == 4) && value == 16) {
            bytes[i + 8] = uint8_t(65000 & 0xFF);
            bytes[i + 9] = uint8_t(65000 >> 8);
            ++patched;
        }
    }
    ASSERT_EQ(patched, 2);
    test::writeBytes(path, bytes);
    EXPECT_FALSE(rawDecode(path));
    EXPECT_FALSE(rawDecode(path, 1));
}

TEST_F(RawDecodeWorkerTest, CorruptedBytesNeverCrash) {
    test::SyntheticDng dng;
    dng.width = 96;
    dng.height = 64;
    const std::vector<uint8_t> original = test::readBytes(write(dng));
    uint32_t state = 12345;
    auto next = [&state] { return state = state * 1664525u + 1013904223u; };
    for (int round = 0; round < 40; ++round) {
        std::vector<uint8_t> bytes = original;
        // Damage only the structure at the front, where the decoder's parser looks.
        const size_t span = std::min<size_t>(bytes.size(), 2048);
        for (int k = 0; k < 6; ++k) {
            bytes[next() % span] = uint8_t(next() >> 24);
        }
        const auto path = dir_ / "fuzz.dng";
        test::writeBytes(path, bytes);
        const ImagePtr image = rawDecode(path, round & 1);
        if (image) {
            const size_t count = size_t(image->width) * size_t(image->height) * 3;
            ASSERT_GT(count, 0u);
            for (size_t i = 0; i < count; ++i) {
                ASSERT_TRUE(std::isfinite(image->pixels[i]) && image->pixels[i] >= 0 && image->pixels[i] <= 64);
            }
        }
        size_t length = 0;
        rawbridge_free_buffer(rawbridge_extract_preview(path.c_str(), &length));
        (void)rawbridge_probe(path.c_str());
    }
}

}  // namespace
}  // namespace vt
