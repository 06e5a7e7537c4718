// SPDX-License-Identifier: GPL-3.0-or-later
// Sensors that are not a 2 x 2 Bayer mosaic (X-Trans, four-colour) develop in float like
// Bayer ones: their highlights stay above white.
#include "RawBridgeImagePtr.h"
#include "RawBridge/RawBridge.h"
#include "SyntheticDng.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>

namespace vt {
namespace {

using ImagePtr = test::RawBridgeImagePtr;

// The 6 x 6 X-Trans layout as Fujifilm bodies write it (0 R, 1 G, 2 B).
const std::vector<uint8_t> kXTrans = {1, 1, 0, 1, 1, 2,  //
                                      1, 1, 2, 1, 1, 0,  //
                                      2, 0, 1, 0, 2, 1,  //
                                      1, 1, 2, 1, 1, 0,  //
                                      1, 1, 0, 1, 1, 2,  //
                                      0, 2, 1, 2, 0, 1};

struct Patch {
    int x0, y0, x1, y1;  // sensor coordinates, end exclusive
};
constexpr Patch kBright{12, 12, 36, 36};   // 1.5 x white in every channel
constexpr Patch kColoured{48, 12, 72, 36};  // R 0.1, G 0.2, B 0.15 of white

// A scene with a patch above white and a coloured one, white 4000, red and blue balanced by 2.
test::SyntheticDng scene() {
    test::SyntheticDng dng;
    dng.width = 96;
    dng.height = 60;
    dng.whiteLevel = 4000;
    dng.asShotNeutral = {0.5f, 1.0f, 0.5f};
    dng.sample = [](uint32_t x, uint32_t y, int colour) {
        const auto inside = [&](const Patch& p) { return int(x) >= p.x0 && int(x) < p.x1 && int(y) >= p.y0 && int(y) < p.y1; };
        if (inside(kBright)) return uint16_t(6000);
        if (inside(kColoured)) return uint16_t(colour == 0 ? 400 : colour == 1 ? 800 : 600);
        return uint16_t(1000);
    };
    return dng;
}

// Mean of each channel over a patch, 3 pixels in from its edges; (dx, dy) is where the
// sensor's origin lands in the image, `scale` 2 for half size.
std::array<double, 3> patchMean(const RawBridgeImage& image, const Patch& p, int dx = 0, int dy = 0, int scale = 1) {
    std::array<double, 3> sum{};
    int count = 0;
    for (int y = (p.y0 - dy) / scale + 3; y < (p.y1 - dy) / scale - 3; ++y) {
        for (int x = (p.x0 - dx) / scale + 3; x < (p.x1 - dx) / scale - 3; ++x) {
            const float* px = image.pixels + (size_t(y) * size_t(image.width) + size_t(x)) * 3;
            for (int c = 0; c < 3; ++c) sum[size_t(c)] += px[c];
            ++count;
        }
    }
    for (double& s : sum) s /= count;
    return sum;
}

class NonBayerDecodeTest : public ::testing::Test {
protected:
    ImagePtr decode(const test::SyntheticDng& dng, const std::string& name, int32_t half = 0) {
        const auto path = dir_ / name;
        dng.write(path);
        return ImagePtr(rawbridge_decode(path.c_str(), half));
    }
    test::TempDir dir_;
};

TEST_F(NonBayerDecodeTest, XTransKeepsHighlightsAboveWhiteAndMatchesBayer) {
    const ImagePtr bayer = decode(scene(), "bayer.dng");
    ASSERT_TRUE(bayer);
    test::SyntheticDng xtrans = scene();
    xtrans.cfa = kXTrans;
    xtrans.cfaWidth = xtrans.cfaHeight = 6;
    const ImagePtr image = decode(xtrans, "xtrans.dng");
    ASSERT_TRUE(image) << "an X-Trans DNG must decode";
    ASSERT_EQ(image->width, 96);
    ASSERT_EQ(image->height, 60);

    // Clipped highlights turn neutral at 0.995 x the largest coefficient, as for Bayer.
    const std::array<double, 3> bright{0.995 * 2, 0.995 * 2, 0.995 * 2};
    const std::array<double, 3> coloured{0.1 * 2, 0.2, 0.15 * 2};
    for (const auto& [patch, expected] : {std::pair{kBright, bright}, std::pair{kColoured, coloured}}) {
        const auto mean = patchMean(*image, patch);
        const auto reference = patchMean(*bayer, patch);
        for (size_t c = 0; c < 3; ++c) {
            EXPECT_NEAR(mean[c], expected[c], expected[c] * 0.01) << "channel " << c;
            EXPECT_NEAR(mean[c], reference[c], reference[c] * 0.01) << "channel " << c;
        }
    }
    EXPECT_GT(patchMean(*image, kBright)[1], 1.0);

    // The pattern's phase follows an active area at odd offsets, at full and half size.
    xtrans.activeArea = std::array<uint32_t, 4>{1, 5, 59, 95};  // top, left, bottom, right
    for (const int scale : {1, 2}) {
        const ImagePtr shifted = decode(xtrans, "shifted.dng", scale - 1);
        ASSERT_TRUE(shifted);
        EXPECT_EQ(shifted->width, 90 / scale);
        EXPECT_EQ(shifted->height, 58 / scale);
        const auto mean = patchMean(*shifted, kColoured, 5, 1, scale);
        for (size_t c = 0; c < 3; ++c) EXPECT_NEAR(mean[c], coloured[c], coloured[c] * 0.01) << "scale " << scale;
        EXPECT_GT(patchMean(*shifted, kBright, 5, 1, scale)[0], 1.0);
    }
}

TEST_F(NonBayerDecodeTest, FourColourMosaicKeepsColoursAndHighlights) {
    // Planes R, G, B and cyan; the camera sees sRGB directly in the first three and their
    // mean in the fourth, so the develop must give the scene's sRGB back.
    test::SyntheticDng dng = scene();
    dng.asShotNeutral4 = {1, 1, 1, 1};
    dng.planeColours = {0, 1, 2, 3};
    dng.cfa = {0, 1, 3, 2};
    const std::array<float, 9> xyzToSrgb = dng.colorMatrix;
    dng.colorMatrix4.assign(xyzToSrgb.begin(), xyzToSrgb.end());
    for (int col = 0; col < 3; ++col)
        dng.colorMatrix4.push_back((xyzToSrgb[size_t(col)] + xyzToSrgb[size_t(3 + col)] + xyzToSrgb[size_t(6 + col)]) / 3);
    const float rgb[3] = {400, 800, 600};
    dng.sample = [rgb](uint32_t x, uint32_t y, int colour) {
        const auto inside = [&](const Patch& p) { return int(x) >= p.x0 && int(x) < p.x1 && int(y) >= p.y0 && int(y) < p.y1; };
        if (inside(kBright)) return uint16_t(6000);
        if (inside(kColoured)) return uint16_t(colour == 3 ? (rgb[0] + rgb[1] + rgb[2]) / 3 : rgb[colour]);
        return uint16_t(1000);
    };
    for (const int scale : {1, 2}) {
        const ImagePtr image = decode(dng, "four.dng", scale - 1);
        ASSERT_TRUE(image) << "a four-colour DNG must decode";
        EXPECT_EQ(image->width, 96 / scale);
        const auto bright = patchMean(*image, kBright, 0, 0, scale);
        const auto coloured = patchMean(*image, kColoured, 0, 0, scale);
        const double expected[3] = {0.1, 0.2, 0.15};
        for (size_t c = 0; c < 3; ++c) {
            EXPECT_NEAR(bright[c], 1.5, 0.015) << "channel " << c << " scale " << scale;
            EXPECT_NEAR(coloured[c], expected[c], expected[c] * 0.01) << "channel " << c << " scale " << scale;
        }
    }
}

}  // namespace
}  // namespace vt
