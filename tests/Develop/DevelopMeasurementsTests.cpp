// SPDX-License-Identifier: GPL-3.0-or-later
// The highlight base mask, the print bounds, the Desat white anchor, the preparation step
// and the developed luminance histogram.
#include "Develop/Measurements/DevelopMeasurements.h"
#include "DevelopTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vt {
namespace {

float maskValue(const TextureRef& mask, int x, int y) {
    return halfToFloat(mask->pixels<std::uint16_t>()[(static_cast<std::size_t>(y) * mask->width() + x) * 4]);
}

TextureRef flat(int w, int h, std::array<float, 4> v, PixelFormat format = PixelFormat::rgba16f) {
    return test::makeTexture(w, h, format, [=](int, int) { return v; });
}

TEST(HighlightBaseMaskTest, FlatImageGivesItsOwnLuminanceAboveOneToo) {
    for (const float level : {0.18f, 4.0f}) {
        const TextureRef image = flat(200, 120, {level, level * 0.5f, level * 0.25f, 1});
        const TextureRef mask = pbHighlightBaseMask(image);
        ASSERT_TRUE(mask);
        ASSERT_EQ(mask->width(), 200);  // already small: computed on the source itself
        const float expected = halfToFloat(pbFloatToHalf(0.2126f * level + 0.7152f * level * 0.5f + 0.0722f * level * 0.25f));
        for (const auto& [x, y] : {std::pair{0, 0}, std::pair{199, 119}, std::pair{100, 60}}) {
            EXPECT_NEAR(maskValue(mask, x, y), expected, expected * 1e-3);
            const std::uint16_t* p = mask->pixels<std::uint16_t>() + (static_cast<std::size_t>(y) * 200 + x) * 4;
            EXPECT_EQ(p[1], p[0]);
            EXPECT_EQ(p[2], p[0]);
            EXPECT_EQ(halfToFloat(p[3]), 1.0f);
        }
    }
}

TEST(HighlightBaseMaskTest, SizeAndFormatRules) {
    EXPECT_EQ(pbHighlightBaseMask(nullptr), nullptr);
    // Small and not half floats: no mask. Large in any format: scaled to half floats first.
    EXPECT_EQ(pbHighlightBaseMask(flat(100, 50, {0.5f, 0.5f, 0.5f, 1}, PixelFormat::rgba8)), nullptr);
    EXPECT_EQ(pbHighlightBaseMask(flat(100, 50, {0.5f, 0.5f, 0.5f, 1}, PixelFormat::rgba32f)), nullptr);
    const TextureRef big = pbHighlightBaseMask(flat(600, 300, {0.5f, 0.5f, 0.5f, 1}, PixelFormat::rgba8));
    ASSERT_TRUE(big);
    EXPECT_EQ(big->width(), 256);
    EXPECT_EQ(big->height(), 128);
}

TEST(HighlightBaseMaskTest, KeepsAStrongEdgeAndSmoothsFineTexture) {
    // Left half dark, right half bright, with a faint checker on top: the edge's variance is
    // far above ε (kept), the checker's far below (smoothed away).
    const TextureRef image = test::makeTexture(256, 64, PixelFormat::rgba16f, [](int x, int y) {
        const float base = x < 128 ? 0.05f : 1.0f;
        const float v = base + (((x + y) & 1) ? 0.01f : -0.01f);
        return std::array<float, 4>{v, v, v, 1};
    });
    const TextureRef mask = pbHighlightBaseMask(image);
    ASSERT_TRUE(mask);
    EXPECT_NEAR(maskValue(mask, 126, 32), 0.05f, 0.03f);
    EXPECT_NEAR(maskValue(mask, 129, 32), 1.0f, 0.06f);
    EXPECT_NEAR(maskValue(mask, 40, 32), maskValue(mask, 41, 32), 2e-3);
    EXPECT_NEAR(maskValue(mask, 40, 32), 0.05f, 2e-3);
}

// Developed pixels straight through the binding and kernel, and their statistics computed
// with a full sort in double precision.
std::vector<double> developedLuminances(const TextureRef& proxy, const PBAdjustValues& values) {
    const test::Developed d = test::developImage(proxy, values);
    std::vector<double> out;
    for (int y = 0; y < d.height; ++y) {
        for (int x = 0; x < d.width; ++x) {
            const auto p = d.at(x, y);
            auto lin = [](float v) { return test::srgbDecode(std::clamp<double>(v, 0, 1)); };
            out.push_back(0.2126 * lin(p[0]) + 0.7152 * lin(p[1]) + 0.0722 * lin(p[2]));
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

// 64 × 40 linear greys spread over a wide range, each value once; no downscale needed.
TextureRef rampImage() {
    return test::makeTexture(64, 40, PixelFormat::rgba16f, [](int x, int y) {
        const float v = 0.002f + 1.4f * float((x * 37 + y * 11) % 2560) / 2560.0f;
        return std::array<float, 4>{v, v * 0.9f, v * 1.1f, 1};
    });
}

TEST(DevelopMeasurementsTest, PrintBoundsAreThe1stAnd99thPercentileOfDevelopedLightness) {
    PBAdjustValues values;
    values.values[3] = 25;  // contrast
    values.printSimulation = true;  // switched off for the measurement
    PBAdjustValues developed = values;
    developed.printSimulation = false;
    std::vector<double> lightness;
    for (double y : developedLuminances(rampImage(), developed)) {
        const double f = y > 0.008856 ? std::cbrt(y) : 7.787 * y + 16.0 / 116.0;
        lightness.push_back(std::clamp((116 * f - 16) / 100, 0.0, 1.0));
    }
    std::sort(lightness.begin(), lightness.end());
    const std::size_t n = lightness.size();
    float l0 = -1, l1 = -1;
    ASSERT_TRUE(pbMeasurePrintBounds(rampImage(), values, false, &l0, &l1));
    EXPECT_NEAR(l0, lightness[(n - 1) / 100], 2e-5);
    EXPECT_NEAR(l1, lightness[static_cast<std::size_t>((n - 1) * 0.99)], 2e-5);

    // A flat picture has no spread: false and the unmeasured bounds.
    EXPECT_FALSE(pbMeasurePrintBounds(flat(80, 80, {0.3f, 0.3f, 0.3f, 1}), values, false, &l0, &l1));
    EXPECT_EQ(l0, 0.0f);
    EXPECT_EQ(l1, 1.0f);
    EXPECT_FALSE(pbMeasurePrintBounds(nullptr, values, false, &l0, &l1));
}

TEST(DevelopMeasurementsTest, DesatWhiteAnchorIsThe995thPercentileBeforeTheCurve) {
    PBAdjustValues values;
    values.values[0] = -0.5f;
    values.values[8] = -60;        // Desat white itself is off while measuring
    values.desatWhiteMax = 0.3f;
    values.curveOn = true;         // and so is the curve
    values.curveLUT = flat(1024, 1, {0, 0, 0, 1});
    PBAdjustValues seen;
    seen.values[0] = -0.5f;
    const std::vector<double> y = developedLuminances(rampImage(), seen);
    float anchor = 0;
    ASSERT_TRUE(PBDesatWhiteMax(rampImage(), values, false, &anchor));
    EXPECT_NEAR(anchor, std::clamp(y[static_cast<std::size_t>((y.size() - 1) * 0.995)], 0.02, 1.0), 2e-5);
    EXPECT_LT(anchor, 1.0f);

    ASSERT_TRUE(PBDesatWhiteMax(flat(64, 64, {0, 0, 0, 1}), values, false, &anchor));
    EXPECT_EQ(anchor, 0.02f);  // a black picture anchors at the floor
    EXPECT_FALSE(PBDesatWhiteMax(nullptr, values, false, &anchor));
    EXPECT_EQ(anchor, 1.0f);
}

TEST(DevelopMeasurementsTest, PreparationMeasuresOnlyWhatIsUnmeasured) {
    const TextureRef image = rampImage();
    float l0 = 0, l1 = 1, anchor = 1;
    ASSERT_TRUE(pbMeasurePrintBounds(image, PBAdjustValues{}, false, &l0, &l1));

    PBAdjustValues print;
    print.printSimulation = true;
    PBAdjustValues prepared = pbPrepareDevelopValues(image, print, false);
    EXPECT_EQ(prepared.printL0, l0);
    EXPECT_EQ(prepared.printL1, l1);
    print.printL0 = 0.2f;
    print.printL1 = 0.8f;
    prepared = pbPrepareDevelopValues(image, print, false);
    EXPECT_EQ(prepared.printL0, 0.2f);
    EXPECT_EQ(prepared.printL1, 0.8f);

    PBAdjustValues desat;
    desat.values[8] = -50;
    ASSERT_TRUE(PBDesatWhiteMax(image, desat, false, &anchor));
    for (const float unmeasured : {1.0f, 0.0f}) {
        desat.desatWhiteMax = unmeasured;
        EXPECT_EQ(pbPrepareDevelopValues(image, desat, false).desatWhiteMax, anchor);
    }
    desat.desatWhiteMax = 0.4f;
    EXPECT_EQ(pbPrepareDevelopValues(image, desat, false).desatWhiteMax, 0.4f);
    desat.values[8] = -0.0005f;
    desat.desatWhiteMax = 1.0f;
    EXPECT_EQ(pbPrepareDevelopValues(image, desat, false).desatWhiteMax, 1.0f);
}

TEST(DevelopMeasurementsTest, HistogramOfAWhitePictureFillsTheLastBin) {
    std::array<float, 64> bins;
    ASSERT_TRUE(pbDevelopedLumaHistogram64(flat(50, 30, {4, 4, 4, 1}), PBAdjustValues{}, false, bins));
    EXPECT_EQ(bins[63], 1.0f);
    EXPECT_EQ(std::count(bins.begin(), bins.end(), 0.0f), 63);

    // Half black, a quarter mid grey: bins relative to the fullest.
    const TextureRef mixed = test::makeTexture(4, 1, PixelFormat::rgba16f, [](int x, int) {
        const float v = x < 2 ? 0.0f : (x == 2 ? 0.18f : 4.0f);
        return std::array<float, 4>{v, v, v, 1};
    });
    ASSERT_TRUE(pbDevelopedLumaHistogram64(mixed, PBAdjustValues{}, false, bins));
    EXPECT_EQ(bins[0], 1.0f);
    EXPECT_EQ(bins[63], 0.5f);
    const int grey = static_cast<int>(std::floor(test::sdrEncode(0.18) * 64));
    EXPECT_EQ(bins[grey], 0.5f);
    EXPECT_FALSE(pbDevelopedLumaHistogram64(nullptr, PBAdjustValues{}, false, bins));
    EXPECT_EQ(std::count(bins.begin(), bins.end(), 0.0f), 64);
}

}  // namespace
}  // namespace vt
