// SPDX-License-Identifier: GPL-3.0-or-later
// The baked tables and the LUT atlas as the develop kernel reads them.
#include "CubeLUTTestSupport.h"
#include "DevelopTestSupport.h"

#include "Develop/LUT/CubeLUTParser.h"
#include "Develop/Textures/HSLCurveTexture.h"
#include "Develop/Textures/ToneCurveTexture.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

using test::Rgb;

const std::vector<Rgb> kPixels{{0.05, 0.3, 0.7}, {0.9, 0.02, 0.4}, {0.18, 0.18, 0.18}, {0.6, 0.6, 0.6}};

Rgb encoded(const Rgb& linear) {
    return {test::sdrEncode(linear[0]), test::sdrEncode(linear[1]), test::sdrEncode(linear[2])};
}

void expectDeveloped(const PBAdjustValues& values, const std::function<Rgb(const Rgb&)>& look) {
    const auto out = test::developImage(test::sourceRow(kPixels), values);
    for (std::size_t i = 0; i < kPixels.size(); ++i) {
        const Rgb want = look(encoded(kPixels[i]));
        const auto got = out.at(static_cast<int>(i));
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], 2e-3) << "pixel " << i << " channel " << c;
    }
}

TEST(BakedTexturesInKernel, InvertingToneCurve) {
    const float xs[] = {0.0f, 1.0f};
    const float ys[] = {1.0f, 0.0f};
    PBAdjustValues values;
    values.curveLUT = PBCurveLUTImage(xs, ys, 2);
    values.curveOn = true;
    expectDeveloped(values, [](const Rgb& e) { return Rgb{1 - e[0], 1 - e[1], 1 - e[2]}; });
}

TEST(BakedTexturesInKernel, LuminanceByHueRowHalvesGreys) {
    // Curves 0 and 1 empty, curve 2 (luminance by hue) flat at 0.25: greys keep half their
    // lightness, since the gain is 2 × 0.25 × 2 × 0.5 (the neutral saturation row).
    const float list[] = {0, 0, 1, 0.5f, 0.25f};
    std::vector<float> table(kHSLTableSize);
    ASSERT_TRUE(pbBakeHSLCurvesTable(list, 5, table.data()));
    PBAdjustValues values;
    values.hslLUT = PBHSLCurvesLUTImage(table.data());
    values.hslOn = true;
    const auto out = test::developImage(test::sourceRow({{0.18, 0.18, 0.18}, {0.6, 0.6, 0.6}}), values);
    for (int i = 0; i < 2; ++i) {
        const double e = test::sdrEncode(i == 0 ? 0.18 : 0.6);
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(out.at(i)[c], e / 2, 2e-3) << i;
    }
}

TEST(BakedTexturesInKernel, ParsedAtlasIsSampledNodeForNode) {
    // An affine table, which tetrahedral interpolation reproduces exactly between the nodes;
    // every output channel reads a different input channel, so a misplaced node shows.
    constexpr int n = 5;
    const auto lut = parseCubeLUTText(test::cubeText(n, [](int r, int g, int b) {
        return std::array<float, 3>{1.0f - b / float(n - 1), r / float(n - 1), 0.5f * g / float(n - 1) + 0.25f};
    }));
    ASSERT_TRUE(lut) << lut.error().message;
    PBAdjustValues values;
    values.lutImage = lut->atlas;
    values.lutSize = lut->size;
    values.lutDomain = 0;
    expectDeveloped(values, [](const Rgb& e) { return Rgb{1 - e[2], e[0], 0.5 * e[1] + 0.25}; });
}

}  // namespace
}  // namespace vt
