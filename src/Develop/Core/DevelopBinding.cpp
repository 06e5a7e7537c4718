// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Core/DevelopBinding.h"

#include "Develop/Core/HalfFloat.h"
#include "Develop/Core/WhiteBalance.h"
#include "Platform/Defaults/UserDefaults.h"

#include <algorithm>
#include <string>

namespace vt {

namespace {

// Translates adjustment values into the uniforms and child textures that the develop shader reads.
// The mask is bound first, because its return value is the hasMask argument of the uniform setter.
// Percent sliders leave as fractions and switches as 0 or 1 floats. A look whose table is absent
// gets its flag turned off and the shared placeholder bound instead.
DevelopChild tableChild(const TextureRef& image) {
    return {image, TextureTiling::clamp, TextureFilter::linear, Matrix3::identity()};
}

float flag(bool on) { return on ? 1.0f : 0.0f; }

// A present key is read as a double and clamped; an absent one takes its default.
float blackSetting(const char* key, double fallback, double lo, double hi) {
    auto& defaults = platform::UserDefaults::standard();
    const double value = defaults.object(key) ? defaults.doubleValue(key) : fallback;
    return static_cast<float>(std::clamp(value, lo, hi));
}

}  // namespace

TextureRef pbDevelopPlaceholderImage() {
    static const TextureRef placeholder = [] {
        auto texture = CPUTexture::makeZeroed(1, 1, PixelFormat::rgba16f);
        // Only alpha is written: the zeroed buffer already holds half-float 0 in the colour
        // channels.
        if (texture) texture->pixels<std::uint16_t>()[3] = pbFloatToHalf(1.0f);
        return TextureRef(texture);
    }();
    return placeholder;
}

void pbSetDevelopUniforms(DevelopShaderBuilder& builder, const PBAdjustValues& values,
                          bool outputLinear, bool preserveHighlights, bool hasMask,
                          float edrHeadroom) {
    DevelopUniforms& u = builder.uniforms;
    const auto& v = values.values;

    u.uWB = pbWhiteBalanceGains(v[1], v[2]);

    // Exposure stays in stops, as the kernel raises 2 to it; the percent sliders below are scaled,
    // so 50 becomes 0.5.
    u.uExposure = v[0];
    u.uContrast = v[3] / 100.0f;
    u.uShadows = v[4] / 100.0f;
    u.uSaturation = v[5] / 100.0f;
    u.uSatSmart = v[6] / 100.0f;
    u.uSatLab = v[7] / 100.0f;
    u.uVibrance = v[8] / 100.0f;

    const float anchor = values.desatWhiteMax;
    // An anchor outside the open range 0.001 to 1, or a NaN, becomes 1, which leaves luminance
    // unscaled when the kernel divides by it.
    u.uDesatWhiteMax = (anchor > 0.001f && anchor < 1.0f) ? anchor : 1.0f;

    u.uDensity = v[9] / 100.0f;
    u.uDensitySmart = v[10] / 100.0f;
    u.uGrain = v[11] / 100.0f;

    const bool curveOn = values.curveOn && values.curveLUT;
    u.uCurveOn = flag(curveOn);
    builder.curveTex = tableChild(curveOn ? values.curveLUT : pbDevelopPlaceholderImage());

    u.uCWX = values.wheels.x;
    u.uCWY = values.wheels.y;
    u.uCWLuma = values.wheels.luma;
    u.uCWSat = values.wheels.sat;
    u.uCWRange = values.wheels.range;
    u.uCWOn = flag(!pbColorWheelsAreNeutral(values.wheels));

    const bool hslOn = values.hslOn && values.hslLUT;
    u.uHSLOn = flag(hslOn);
    // Unlike the curve, this table is bound even while its switch is off; uHSLOn decides whether
    // the kernel reads it.
    builder.hslTex = tableChild(values.hslLUT ? values.hslLUT : pbDevelopPlaceholderImage());

    u.uPreserveColors = flag(values.preserveColors);
    u.uPrintSim = flag(values.printSimulation);
    u.uPrintL0 = values.printL0;
    u.uPrintL1 = values.printL1;

    u.uCMYK = flag(values.cmykSimulation);
    u.uCMYKDebug = static_cast<float>(values.cmykDebug);

    // The upper bound of 0.95 leaves a span of at least 0.05 up to full black, which the kernel
    // divides by.
    u.uKStart = blackSetting("RawCMYKBlackStart", 0.0, 0.0, 0.95);
    u.uKGamma = blackSetting("RawCMYKBlackGamma", 1.0, 0.05, 4.0);
    u.uKMax = blackSetting("RawCMYKBlackMax", 1.0, 0.0, 1.0);

    // Interpolation needs two nodes per axis, so a size below 2 counts as no LUT.
    if (!values.lutImage || values.lutSize < 2) {
        builder.lutTex = tableChild(pbDevelopPlaceholderImage());
        u.uHasLUT = 0.0f;
        u.uLUTSize = 1.0f;
    } else {
        builder.lutTex = tableChild(values.lutImage);
        u.uHasLUT = 1.0f;
        u.uLUTSize = static_cast<float>(values.lutSize);
    }
    u.uLUTDomain = static_cast<float>(values.lutDomain);

    u.uEDRHeadroom = edrHeadroom;
    u.uOutputLinear = flag(outputLinear);
    u.uPreserveHighlights = flag(preserveHighlights);
    u.uHasMask = flag(hasMask);
}

bool PBSetDevelopMaskChild(DevelopShaderBuilder& builder, const TextureRef& mask,
                           const Matrix3& sourceLocalMatrix, std::int32_t sourceWidth,
                           std::int32_t sourceHeight) {
    // A singular matrix has no inverse; the identity then ties the grain to device pixels.
    const Matrix3 inverse = sourceLocalMatrix.inverted().value_or(Matrix3::identity());
    builder.uniforms.uGrainIX = {inverse.m[0], inverse.m[1], inverse.m[2]};
    builder.uniforms.uGrainIY = {inverse.m[3], inverse.m[4], inverse.m[5]};

    if (mask && mask->width() > 0 && mask->height() > 0 && sourceWidth > 0 && sourceHeight > 0) {
        // A 4000-wide source with a 500-wide mask gives sx = 8: one mask pixel spans eight source
        // pixels.
        const float sx = static_cast<float>(sourceWidth) / static_cast<float>(mask->width());
        const float sy = static_cast<float>(sourceHeight) / static_cast<float>(mask->height());
        builder.maskTex = {mask, TextureTiling::clamp, TextureFilter::linear,
                           sourceLocalMatrix.preScaled(sx, sy)};
        return true;
    }
    builder.maskTex = {pbDevelopPlaceholderImage(), TextureTiling::clamp, TextureFilter::nearest,
                       Matrix3::identity()};
    return false;
}

}  // namespace vt
