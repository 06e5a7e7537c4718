// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Core/DevelopBinding.h"
#include "Develop/Core/HalfFloat.h"
#include "Develop/Core/WhiteBalance.h"
#include "Platform/Defaults/UserDefaults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vt {
namespace {

// Binds slider values, look images and a mask into a DevelopShaderBuilder, then reads back its
// uniforms and texture slots. Values and looks go through pbSetDevelopUniforms; the mask and the
// grain's coordinate rows go through PBSetDevelopMaskChild. Black generation is instead read from
// the process-wide user defaults, so the test that changes those keys has to remove them again.
TEST(DevelopBinding, WhiteBalanceGainsKeepGreyLuminance) {
    struct Case {
        float temperature, tint;
        float r, g, b;
    };
    const Case cases[] = {
        {100, 0, 1.2868f, 0.9532f, 0.6196f},   {-100, 0, 0.6836f, 1.0517f, 1.4198f},
        {0, 100, 1.2796f, 0.8886f, 1.2796f},   {0, -100, 0.7958f, 1.0813f, 0.7958f},
        {100, 100, 1.6011f, 0.8397f, 0.8174f}, {0, 0, 1.0f, 1.0f, 1.0f},
    };
    for (const auto& c : cases) {
        const auto gains = pbWhiteBalanceGains(c.temperature, c.tint);
        EXPECT_NEAR(gains[0], c.r, 5e-5) << c.temperature << " " << c.tint;
        EXPECT_NEAR(gains[1], c.g, 5e-5) << c.temperature << " " << c.tint;
        EXPECT_NEAR(gains[2], c.b, 5e-5) << c.temperature << " " << c.tint;
        // These are the Rec. 709 luminance weights. For temperature 100 the terms are about 0.2736
        // + 0.6817 + 0.0447, which comes to 1.
        EXPECT_NEAR(0.2126f * gains[0] + 0.7152f * gains[1] + 0.0722f * gains[2], 1.0f, 1e-6);
    }
}

TEST(DevelopBinding, SlidersAndFlagsReachTheirUniforms) {
    PBAdjustValues v;
    // Slot order as the checks below show it: exposure, temperature, tint, contrast, shadows,
    // saturation, uSatSmart, uSatLab, vibrance, density, uDensitySmart, grain. Exposure passes as
    // it is, while the sliders from contrast on are divided by 100. Each of those has its own
    // value, so two swapped slots would show.
    v.values = {1.5f, 100, 0, 30, -40, -50, 60, -70, -80, 90, -100, 25};
    v.preserveColors = true;
    v.printSimulation = true;
    v.printL0 = 0.2f;
    v.printL1 = 0.2f;
    v.cmykSimulation = true;
    v.cmykDebug = 6;
    DevelopShaderBuilder b;
    pbSetDevelopUniforms(b, v, true, true, false, 4.0f);
    const DevelopUniforms& u = b.uniforms;
    EXPECT_EQ(u.uWB, pbWhiteBalanceGains(100, 0));
    EXPECT_EQ(u.uExposure, 1.5f);
    EXPECT_FLOAT_EQ(u.uContrast, 0.30f);
    EXPECT_FLOAT_EQ(u.uShadows, -0.40f);
    EXPECT_FLOAT_EQ(u.uSaturation, -0.50f);
    EXPECT_FLOAT_EQ(u.uSatSmart, 0.60f);
    EXPECT_FLOAT_EQ(u.uSatLab, -0.70f);
    EXPECT_FLOAT_EQ(u.uVibrance, -0.80f);
    EXPECT_FLOAT_EQ(u.uDensity, 0.90f);
    EXPECT_FLOAT_EQ(u.uDensitySmart, -1.0f);
    EXPECT_FLOAT_EQ(u.uGrain, 0.25f);
    EXPECT_EQ(u.uPreserveColors, 1.0f);
    EXPECT_EQ(u.uPrintSim, 1.0f);
    EXPECT_EQ(u.uPrintL0, 0.2f);
    EXPECT_EQ(u.uPrintL1, 0.2f);  // bounds pass as they are
    EXPECT_EQ(u.uCMYK, 1.0f);
    EXPECT_EQ(u.uCMYKDebug, 6.0f);
    EXPECT_EQ(u.uEDRHeadroom, 4.0f);
    EXPECT_EQ(u.uOutputLinear, 1.0f);
    EXPECT_EQ(u.uPreserveHighlights, 1.0f);
    EXPECT_EQ(u.uHasMask, 0.0f);
    // Untouched wheels are neutral and stay off, yet their default range is still bound.
    EXPECT_EQ(u.uCWOn, 0.0f);
    EXPECT_EQ(u.uCWRange, (std::array<float, 3>{0.12f, 0.22f, 0.22f}));
}

TEST(DevelopBinding, DesatWhiteAnchorBindsOnlyInsideItsRange) {
    // A value out of range becomes 1, not the nearest limit: 0.0005 gives 1 rather than something
    // small. NaN and infinity end up the same way.
    const struct {
        float given, bound;
    } cases[] = {{0.0005f, 1.0f}, {1.0f, 1.0f}, {1.5f, 1.0f}, {0.31f, 0.31f}, {0.0f, 1.0f},
                 {std::numeric_limits<float>::quiet_NaN(), 1.0f}, {std::numeric_limits<float>::infinity(), 1.0f}};
    for (const auto& c : cases) {
        PBAdjustValues v;
        v.desatWhiteMax = c.given;
        DevelopShaderBuilder b;
        pbSetDevelopUniforms(b, v, false, false, false, 1.0f);
        EXPECT_EQ(b.uniforms.uDesatWhiteMax, c.bound) << c.given;
    }
}

TEST(DevelopBinding, BlackGenerationComesFromTheUserDefaultsClamped) {
    auto& defaults = platform::UserDefaults::standard();
    auto bind = [] {
        DevelopShaderBuilder b;
        pbSetDevelopUniforms(b, PBAdjustValues{}, false, false, false, 1.0f);
        return b.uniforms;
    };
    // Expects the three keys to be unset, so leftovers from an earlier test in the same process
    // would fail here.
    DevelopUniforms u = bind();
    EXPECT_EQ(u.uKStart, 0.0f);
    EXPECT_EQ(u.uKGamma, 1.0f);
    EXPECT_EQ(u.uKMax, 1.0f);

    defaults.set("RawCMYKBlackStart", 0.99);
    // A stored 0 counts as set: it is raised to the lower limit 0.05 and not replaced by the
    // default of 1.
    defaults.set("RawCMYKBlackGamma", 0);
    defaults.set("RawCMYKBlackMax", 0.4);
    // Binding again must pick up the new settings, so the values cannot be cached from the first
    // call.
    u = bind();
    EXPECT_FLOAT_EQ(u.uKStart, 0.95f);
    EXPECT_FLOAT_EQ(u.uKGamma, 0.05f);
    EXPECT_FLOAT_EQ(u.uKMax, 0.4f);

    defaults.set("RawCMYKBlackGamma", 9.0);
    defaults.set("RawCMYKBlackMax", -1.0);
    u = bind();
    EXPECT_EQ(u.uKGamma, 4.0f);
    EXPECT_EQ(u.uKMax, 0.0f);
    for (const char* key : {"RawCMYKBlackStart", "RawCMYKBlackGamma", "RawCMYKBlackMax"}) defaults.remove(key);
}

TEST(DevelopBinding, MissingOrNeutralLooksBindThePlaceholderAndStayOff) {
    const TextureRef placeholder = pbDevelopPlaceholderImage();
    ASSERT_TRUE(placeholder);
    // Each call hands out the same image, which lets the checks below recognise the placeholder by
    // comparing references.
    EXPECT_EQ(placeholder, pbDevelopPlaceholderImage());
    EXPECT_EQ(placeholder->width(), 1);
    EXPECT_EQ(placeholder->format(), PixelFormat::rgba16f);
    EXPECT_EQ(placeholder->rgbaFloat()[3], 1.0f);
    EXPECT_EQ(placeholder->rgbaFloat()[0], 0.0f);

    // One image stands in for the curve, the HSL table and the LUT, since only its identity is
    // compared.
    const TextureRef table = CPUTexture::make(1024, 1, PixelFormat::rgba16f);
    PBAdjustValues v;
    v.curveOn = true;        // but no curve image
    v.hslLUT = table;        // image without the flag
    v.lutImage = table;
    v.lutSize = 1;           // below 2: no LUT
    v.lutDomain = 3;
    v.wheels.range = {0.3f, 0.1f, 0.4f};  // a range alone leaves the wheels neutral
    DevelopShaderBuilder b;
    pbSetDevelopUniforms(b, v, false, false, false, 1.0f);
    EXPECT_EQ(b.uniforms.uCurveOn, 0.0f);
    EXPECT_EQ(b.curveTex.image, placeholder);
    EXPECT_EQ(b.uniforms.uHSLOn, 0.0f);
    EXPECT_EQ(b.uniforms.uHasLUT, 0.0f);
    // Size and domain are passed on even while the LUT is off; uHasLUT alone says whether it
    // applies.
    EXPECT_EQ(b.uniforms.uLUTSize, 1.0f);
    EXPECT_EQ(b.uniforms.uLUTDomain, 3.0f);
    EXPECT_EQ(b.lutTex.image, placeholder);
    EXPECT_EQ(b.uniforms.uCWOn, 0.0f);

    // Supplies what each look lacked and reuses the same builder, so the second call must replace
    // the placeholders bound by the first.
    v.curveLUT = table;
    v.hslOn = true;
    v.lutSize = 33;
    // Neutral saturation is 1, and a step of 0.001 is enough to switch the wheels on.
    v.wheels.sat[3] = 1.001f;
    pbSetDevelopUniforms(b, v, false, false, false, 1.0f);
    EXPECT_EQ(b.uniforms.uCurveOn, 1.0f);
    EXPECT_EQ(b.curveTex.image, table);
    EXPECT_EQ(b.uniforms.uHSLOn, 1.0f);
    EXPECT_EQ(b.hslTex.image, table);
    EXPECT_EQ(b.uniforms.uHasLUT, 1.0f);
    EXPECT_EQ(b.uniforms.uLUTSize, 33.0f);
    EXPECT_EQ(b.lutTex.image, table);
    EXPECT_EQ(b.lutTex.filter, TextureFilter::linear);
    EXPECT_EQ(b.lutTex.tiling, TextureTiling::clamp);
    EXPECT_EQ(b.uniforms.uCWOn, 1.0f);
}

TEST(DevelopBinding, MaskCoversTheSourceRectangleAndGrainFollowsTheInverseMatrix) {
    DevelopShaderBuilder b;
    const TextureRef mask = CPUTexture::make(64, 32, PixelFormat::rgba16f);
    const Matrix3 view{{2, 0, 10, 0, 2, 20, 0, 0, 1}};
    EXPECT_TRUE(PBSetDevelopMaskChild(b, mask, view, 640, 320));
    EXPECT_EQ(b.maskTex.image, mask);
    EXPECT_EQ(b.maskTex.filter, TextureFilter::linear);
    // The 64 × 32 mask is stretched over 640 × 320, a factor of 10, and then scaled by the view's
    // 2, giving 20. The view's offset of 10 and 20 is unchanged.
    EXPECT_EQ(b.maskTex.localMatrix, (Matrix3{{20, 0, 10, 0, 20, 20, 0, 0, 1}}));
    // The inverse of X = 2x + 10 is x = 0.5X - 5, and of Y = 2y + 20 is y = 0.5Y - 10.
    EXPECT_EQ(b.uniforms.uGrainIX, (std::array<float, 3>{0.5f, 0, -5}));
    EXPECT_EQ(b.uniforms.uGrainIY, (std::array<float, 3>{0, 0.5f, -10}));

    // A source without size, or no mask: the placeholder, nearest, no local matrix.
    EXPECT_FALSE(PBSetDevelopMaskChild(b, mask, view, 0, 320));
    // The builder still held the mask from the first call, so a refused mask must also reset the
    // slot.
    EXPECT_EQ(b.maskTex.image, pbDevelopPlaceholderImage());
    EXPECT_EQ(b.maskTex.filter, TextureFilter::nearest);
    EXPECT_TRUE(b.maskTex.localMatrix.isIdentity());
    EXPECT_FALSE(PBSetDevelopMaskChild(b, nullptr, view, 640, 320));

    // A singular matrix gives the identity rows.
    EXPECT_FALSE(PBSetDevelopMaskChild(b, nullptr, Matrix3::scale(0, 1), 640, 320));
    // Scaling x by 0 cannot be undone. The rows held the inverse of the view before, so they have
    // to be overwritten, not just left alone.
    EXPECT_EQ(b.uniforms.uGrainIX, (std::array<float, 3>{1, 0, 0}));
    EXPECT_EQ(b.uniforms.uGrainIY, (std::array<float, 3>{0, 1, 0}));
}

}  // namespace
}  // namespace vt
