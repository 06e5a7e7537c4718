// SPDX-License-Identifier: GPL-3.0-or-later
// The binned develop for small requests: each pixel the mean of the superpixels of its
// block, the crop cut into whole blocks, and the bin a request leads to.
#include "RawBridge/RawBridge.h"
#include "RawBridge/SensorDevelop.h"
#include "SyntheticDng.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

namespace vt {
namespace {

// A sensor over `samples` with noise-like content, an active area at odd offsets, a black
// pattern (none, one that repeats with the 2 x 2 cells, or one that does not) and a colour
// matrix that mixes channels.
enum class BlackPattern { none, perCell, uneven };
// The sensor only borrows the pixel data: its pointer leads into the vector beside it, so a copy
// of this struct would still point into the original's vector. The tests build one in place and
// change its fields there.
struct NoisySensor {
    std::vector<uint16_t> samples;
    RawSensorData sensor;
    DevelopSettings settings;

    NoisySensor(int32_t width, int32_t height, std::array<uint8_t, 4> cfa, BlackPattern blackPattern) {
        samples.resize(size_t(width) * size_t(height));
        // A fixed seed and wrapping 32-bit arithmetic give the same samples in each run. The
        // lowest, 200, stays above the black terms set below even when their largest values are
        // added up: 150 + 16 + 9 = 175.
        uint32_t noise = 7;
        for (uint16_t& s : samples) {
            noise = noise * 1664525u + 1013904223u;
            s = uint16_t(200 + (noise >> 20));  // 200 .. 4295, some above white
        }
        sensor.samples = samples.data();
        sensor.rowPitch = size_t(width);
        sensor.rawWidth = width;
        sensor.rawHeight = height;
        sensor.layout = SensorLayout::Bayer2x2;
        sensor.cfa = cfa;
        sensor.cfaLevelIndex = {0, 1, 3, 2};
        // Position, then size. At 166 x 124 this is 161 x 121 samples from (3, 1), which halves to
        // 80 x 60 superpixels with one column and one row to spare.
        sensor.activeArea = RawRect{3, 1, width - 5, height - 3};
        sensor.black.base = 150;
        sensor.black.perColour = {4, 8, 12, 16};
        if (blackPattern == BlackPattern::perCell) {
            sensor.black.patternRows = 2;
            sensor.black.patternCols = 2;
            sensor.black.pattern = {3, 7, 1, 4};
        } else if (blackPattern == BlackPattern::uneven) {
            // Periods of 3 and 5 line up with the 2 x 2 cells only after 6 rows and 10 columns, so
            // superpixels within one block get different black offsets.
            sensor.black.patternRows = 3;
            sensor.black.patternCols = 5;
            sensor.black.pattern = {1, 5, 9, 0, 2, 7, 3, 3, 8, 1, 6, 4, 0, 9, 2};
        }
        // About 7 % of the samples (4001 to 4295) lie above this.
        sensor.white = 4000;
        settings.whiteBalance = {2.0f, 1.0f, 1.5f};
        // Each run of three adds up to 1, while the negative terms keep the channels from being
        // developed independently unnoticed.
        settings.cameraToOutput = {0.9f, 0.2f, -0.1f, 0.05f, 1.1f, -0.15f, -0.02f, 0.1f, 0.92f};
    }
};

TEST(BinnedDevelopTest, EachPixelIsTheMeanOfItsBlockOfSuperpixels) {
    // The four cases cover the four positions of red and blue in the cell, each with or without a
    // crop.
    for (const auto& [cfa, pattern, crop] :
         {std::tuple{std::array<uint8_t, 4>{0, 1, 1, 2}, BlackPattern::none, std::optional<RawRect>{}},
          std::tuple{std::array<uint8_t, 4>{1, 0, 2, 1}, BlackPattern::perCell, std::optional<RawRect>{{9, 7, 140, 92}}},
          std::tuple{std::array<uint8_t, 4>{1, 2, 0, 1}, BlackPattern::uneven, std::optional<RawRect>{}},
          std::tuple{std::array<uint8_t, 4>{2, 1, 1, 0}, BlackPattern::uneven, std::optional<RawRect>{{9, 7, 140, 92}}}}) {
        NoisySensor noisy(166, 124, cfa, pattern);
        noisy.sensor.defaultCrop = crop;
        const std::optional<FloatImage> half = developSuperpixel(noisy.sensor, noisy.settings);
        ASSERT_TRUE(half);
        // A bin of 1 has nothing to average, so it must equal the superpixel develop exactly; the
        // larger bins below get a tolerance.
        const std::optional<FloatImage> same = developBinned(noisy.sensor, noisy.settings, 1);
        ASSERT_TRUE(same);
        ASSERT_TRUE(std::equal(half->samples.data(), half->samples.data() + half->samples.size(),
                               same->samples.data(), same->samples.data() + same->samples.size()));

        // Bins that leave a remainder matter most: 80 x 60 superpixels at bin 7 give 11 x 8
        // pixels, and the last 3 columns and 4 rows belong to no block.
        for (const int bin : {2, 3, 7}) {
            SCOPED_TRACE(::testing::Message() << "bin " << bin << " pattern " << int(pattern));
            const std::optional<FloatImage> binned = developBinned(noisy.sensor, noisy.settings, bin);
            ASSERT_TRUE(binned);
            ASSERT_EQ(binned->width, half->width / bin);
            ASSERT_EQ(binned->height, half->height / bin);
            ASSERT_EQ(binned->channels, 3);
            for (int y = 0; y < binned->height; ++y) {
                for (int x = 0; x < binned->width; ++x) {
                    for (int c = 0; c < 3; ++c) {
                        double sum = 0;
                        for (int dy = 0; dy < bin; ++dy) {
                            for (int dx = 0; dx < bin; ++dx) {
                                sum += half->samples[(size_t(y * bin + dy) * size_t(half->width) +
                                                      size_t(x * bin + dx)) * 3 + size_t(c)];
                            }
                        }
                        // The reference is summed in double from finished float pixels, so
                        // rounding may differ slightly. ASSERT ends the test at the first bad
                        // pixel instead of reporting thousands.
                        ASSERT_NEAR(binned->samples[(size_t(y) * size_t(binned->width) + size_t(x)) * 3 + size_t(c)],
                                    sum / (bin * bin), 2e-5)
                            << x << "," << y << " channel " << c;
                    }
                }
            }
        }
    }
}

TEST(BinnedDevelopTest, BinKeepsTheRequestedLongEdge) {
    NoisySensor noisy(166, 124, {0, 1, 1, 2}, BlackPattern::none);  // 80 x 60 superpixels
    // The bin is the long edge divided by the request, rounded down: 80 / 27 gives 2 (40 pixels),
    // 80 / 26 gives 3 (26 pixels). Zero, negative and oversized requests give 1. A request of 1
    // stops at 60, the short edge, since 80 would leave no row.
    for (const auto& [longEdge, bin] : {std::pair{0, 1}, std::pair{-5, 1}, std::pair{80, 1}, std::pair{200, 1},
                                        std::pair{40, 2}, std::pair{39, 2}, std::pair{27, 2}, std::pair{26, 3},
                                        std::pair{1, 60}}) {
        EXPECT_EQ(binForLongEdge(noisy.sensor, longEdge), bin) << longEdge;
    }
    noisy.sensor.layout = SensorLayout::XTrans;
    // As a Bayer sensor of this size it would get 80 / 10 = 8.
    EXPECT_EQ(binForLongEdge(noisy.sensor, 10), 1);
    EXPECT_FALSE(developBinned(noisy.sensor, noisy.settings, 2));
}

TEST(BinnedDevelopTest, TheBridgeBinsOnlyBayerSensorsAndNeverBelowTheRequest) {
    test::TempDir dir;
    const auto bayer = dir.path() / "bayer.dng";
    test::SyntheticDng dng;
    dng.width = 256;
    dng.height = 192;
    // Flat colour planes make the mean of a block equal each of its superpixels, so the expected
    // centre pixel is the same for every bin.
    dng.sample = [](uint32_t, uint32_t, int colour) { return uint16_t(colour == 1 ? 1000 : 2000); };
    dng.write(bayer);
    const auto xtrans = dir.path() / "xtrans.dng";
    test::SyntheticDng fuji = dng;
    fuji.cfa = {1, 1, 0, 1, 1, 2,  //
                1, 1, 2, 1, 1, 0,  //
                2, 0, 1, 0, 2, 1,  //
                1, 1, 2, 1, 1, 0,  //
                1, 1, 0, 1, 1, 2,  //
                0, 2, 1, 2, 0, 1};
    fuji.cfaWidth = fuji.cfaHeight = 6;
    fuji.write(xtrans);

    using ImagePtr = std::unique_ptr<RawBridgeImage, decltype(&rawbridge_free_image)>;
    // Half size is 128 x 96. A request of 60 gives bin 2 and 64 x 48, larger than asked, because
    // bin 3 would give only 42; a request of 42 gets exactly that bin. The X-Trans file stays at
    // half size for the same 42.
    for (const auto& [path, longEdge, width, height] :
         {std::tuple{bayer, 0, 128, 96}, std::tuple{bayer, 128, 128, 96}, std::tuple{bayer, 500, 128, 96},
          std::tuple{bayer, 64, 64, 48}, std::tuple{bayer, 60, 64, 48}, std::tuple{bayer, 42, 42, 32},
          std::tuple{xtrans, 42, 128, 96}}) {
        SCOPED_TRACE(::testing::Message() << path.filename() << " " << longEdge);
        // The image comes from the bridge's C interface and must go back through its own free
        // function, which the deleter does even when an assertion leaves the loop early.
        const ImagePtr image(rawbridge_decode_for_long_edge(path.c_str(), longEdge, 1), &rawbridge_free_image);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, width);
        EXPECT_EQ(image->height, height);
        // Half of white in green, all of it in red and blue, as at half size.
        const float* centre = image->pixels + (size_t(height / 2) * size_t(width) + size_t(width / 2)) * 3;
        EXPECT_NEAR(centre[0], 0.5f, 1e-3f);
        EXPECT_NEAR(centre[1], 0.25f, 1e-3f);
        EXPECT_NEAR(centre[2], 0.5f, 1e-3f);
    }
}

}  // namespace
}  // namespace vt
