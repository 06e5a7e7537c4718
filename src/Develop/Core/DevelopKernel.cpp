// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Core/DevelopKernel.h"

#include "Develop/Core/DevelopSampling.h"
#include "Develop/Core/DevelopSimd.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace vt {

namespace {

using namespace develop::simd;

// Everything that depends on the uniforms alone, worked out once per call in the same float
// operations the per-pixel formulas would use. Divisions by constants are multiplications by
// the reciprocal (within an ulp of the quotient): the vector divide is the slowest
// instruction of the pipeline.
struct Constants {
    float wb[3];
    float exposureGain;
    bool shadows;
    float shadowScale;
    float shadowInv;  // 1 / band ceiling
    bool contrastPow;
    float contrastK;
    float saturation;  // 1 + uSaturation
    float satSmart;
    bool lab;
    float satLab;
    float density;
    float densitySmart;
    bool densitySmartPositive;

    // Set when a real mask exists and one of the two preserve controls will read it; otherwise
    // rows passes 0 and saves the sampling.
    bool needMask;
    bool hasMask;
    bool preserveHighlights;
    bool preserveColors;
    bool printSim;
    float printL0;
    float printDenInv;
    bool outputLinear;

    // The highlight shoulder: values below edrKnee pass, the curve flattens out at edrH when the
    // input reaches edrW, edrScale is its quadratic coefficient, and encodeCap is the ceiling
    // after encoding.
    float edrH, edrKnee, edrW, edrScale, encodeCap;

    bool desat;
    float vibrance;
    float desatAnchorInv;

    bool wheels;
    bool wheelsChroma;
    // Start and reciprocal width of the two ramps: D is where the Dark zone fades out, L where the
    // Light zone fades in.
    float cwD0, cwDInv, cwL0, cwLInv;
    float cwOffset[4][3];  // Dark, Shadow, Light, Global
    float cwSat[4];

    bool hsl;
    bool curve;
    float curveDelta;  // end slope of the curve over the last 1/64

    bool cmyk;
    int cmykMode;  // 0 full product, 1..6 as the debug view
    float kStart, kDenInv, kGamma, kMax;

    bool lut;
    int lutDomain;  // 0 sRGB, 1 linear, 2 log, 3 ACEScct
    float lutN;

    bool grain;
    float grainAmount;
    float grainIX[3], grainIY[3];

    // The mask as PBSetDevelopMaskChild binds it (linear, clamped, affine) is sampled in lanes.
    bool vectorMask;

    // Source fast path: nearest sampling through an integer translation.
    bool directSource;
    // Added to a device pixel to find its source texel; both stay 0 unless directSource is set.
    int sourceDX, sourceDY;
    // Linear sampling of a half-float source through an affine matrix (the editor's preview
    // of a mip level) is done in lanes.
    bool vectorLinearSource;
};

// A NaN as first argument fails the comparison and yields the second, here and in minOf, so
// clampOf turns a NaN into lo. The order of the arguments therefore matters.
float maxOf(float a, float b) { return a > b ? a : b; }
float minOf(float a, float b) { return a < b ? a : b; }
float clampOf(float x, float lo, float hi) { return minOf(maxOf(x, lo), hi); }

// The bound of 1e7 keeps the later cast to int in range and stays under 2^24, up to which a float
// holds every integer. An infinity passes the floor test and is stopped here.
bool integral(float v) { return std::floor(v) == v && std::fabs(v) < 1e7f; }

// Switches arrive as floats and are read with > 0.5. Some fields build on ones set above them
// (shadowInv on exposureGain, needMask on the three flags, sourceDX on directSource), so the order
// of the assignments counts.
Constants makeConstants(const DevelopShader& s) {
    const DevelopUniforms& u = s.uniforms;
    Constants k{};
    for (int i = 0; i < 3; ++i) k.wb[i] = u.uWB[i];
    k.exposureGain = std::exp2(u.uExposure);
    k.shadows = u.uShadows != 0.0f;
    k.shadowScale = u.uShadows * 1.10f;
    // The band reaches up to luminance 0.30 and shrinks with negative exposure: at −1 stop the
    // gain is 0.5, the ceiling 0.15 and the reciprocal about 6.67. Positive exposure leaves it at
    // 0.30.
    k.shadowInv = 1.0f / (0.30f * minOf(k.exposureGain, 1.0f));
    k.contrastK = std::exp2(u.uContrast);
    k.contrastPow = k.contrastK != 1.0f;
    k.saturation = 1.0f + u.uSaturation;
    k.satSmart = u.uSatSmart;
    k.lab = std::fabs(u.uSatLab) > 0.001f;
    k.satLab = u.uSatLab;
    k.density = u.uDensity;
    k.densitySmart = u.uDensitySmart;
    k.densitySmartPositive = u.uDensitySmart > 0.0f;

    k.hasMask = u.uHasMask > 0.5f;
    k.preserveHighlights = u.uPreserveHighlights > 0.5f;
    k.preserveColors = u.uPreserveColors > 0.5f;
    k.needMask = k.hasMask && (k.preserveHighlights || k.preserveColors);
    k.printSim = u.uPrintSim > 0.5f;
    k.printL0 = u.uPrintL0;
    // Equal or swapped bounds would give a zero or negative divisor; the floor of 0.001 keeps the
    // print layer finite and rising.
    k.printDenInv = 1.0f / maxOf(u.uPrintL1 - u.uPrintL0, 0.001f);
    k.outputLinear = u.uOutputLinear > 0.5f;

    k.edrH = maxOf(u.uEDRHeadroom, 1.0f);
    // With headroom 1 the knee is 0.85, range 0.15, edrW 1.15 and edrScale 1.667. At the knee the
    // quadratic gives 1 − 0.3² · 1.667 = 0.85 with slope 2 · 0.3 · 1.667 = 1, so it joins the
    // straight part without a step or a kink. Changing one of these factors alone breaks that
    // join.
    k.edrKnee = 0.85f * k.edrH;
    const float range = k.edrH - k.edrKnee;
    k.edrW = k.edrKnee + 2.0f * range;
    k.edrScale = 0.25f / range;
    // The sRGB encoding of the headroom itself: 1 stays 1, and a headroom of 4 gives about 1.825.
    k.encodeCap = u.uEDRHeadroom <= 1.0f ? 1.0f : 1.055f * std::pow(k.edrH, 1.0f / 2.4f) - 0.055f;

    k.desat = u.uVibrance < -0.001f;
    k.vibrance = u.uVibrance;
    k.desatAnchorInv = 1.0f / maxOf(u.uDesatWhiteMax, 0.001f);

    k.wheels = u.uCWOn > 0.5f;
    {
        // Half the width of each zone ramp, which is centred on twice the range. A Dark range of
        // 0.12 fades out from 0.18 to 0.30, and a Light range of 0.22 fades in from 0.50 to 0.62;
        // both reciprocals are about 8.33.
        const float f = 0.06f;
        const float rD = clampOf(u.uCWRange[0], 0.05f, 0.45f);
        const float rL = clampOf(u.uCWRange[2], 0.05f, 0.45f);
        k.cwD0 = 2.0f * rD - f;
        k.cwDInv = 1.0f / ((2.0f * rD + f) - k.cwD0);
        k.cwL0 = 1.0f - 2.0f * rL - f;
        k.cwLInv = 1.0f / ((1.0f - 2.0f * rL + f) - k.cwL0);
        // Directions of R, G and B on the wheel, 120 degrees apart. They sum to zero on both axes,
        // so a colour push leaves the mean of the three offsets at the luma part: x = 0, y = 1
        // adds 0.25 to red and takes 0.125 from green and blue.
        const float dirX[3] = {0.0f, -0.8660254037844387f, 0.8660254037844387f};
        const float dirY[3] = {1.0f, -0.5f, -0.5f};
        bool allOne = true;
        for (int w = 0; w < 4; ++w) {
            const float l = 0.25f * clampOf(u.uCWLuma[w], -2.0f, 2.0f);
            const float px = clampOf(u.uCWX[w], -1.0f, 1.0f);
            const float py = clampOf(u.uCWY[w], -1.0f, 1.0f);
            for (int i = 0; i < 3; ++i) k.cwOffset[w][i] = l + 0.25f * (px * dirX[i] + py * dirY[i]);
            k.cwSat[w] = clampOf(u.uCWSat[w], 0.0f, 4.0f);
            allOne = allOne && k.cwSat[w] == 1.0f;
        }
        // With every saturation at 1 the chroma step is the identity up to the rounding of
        // its transfer round trip, so it is left out.
        k.wheelsChroma = !allOne;
    }

    k.hsl = u.uHSLOn > 0.5f;
    k.curve = u.uCurveOn > 0.5f;
    if (k.curve) {
        // Positions are v · 1023 + 0.5, so these read the curve at v = 1 and v = 63/64. The curve
        // step multiplies the difference by 64 to get a slope per unit of input: an identity curve
        // gives 1/64 here and slope 1 there.
        const float yTop = develop::sampleTable(s.curve, 1023.5f, 0);
        const float yPrev = develop::sampleTable(s.curve, (1.0f - 1.0f / 64.0f) * 1023.0f + 0.5f, 0);
        k.curveDelta = yTop - yPrev;
    }

    k.cmyk = u.uCMYK > 0.5f;
    {
        const float d = u.uCMYKDebug;
        // The debug value is rounded to the nearest mode from 1 to 6, halves going up. At or below
        // 0.5, from 6.5 upwards, or for a NaN, the full product stays selected.
        k.cmykMode = 0;
        if (d > 0.5f) {
            if (d < 1.5f) k.cmykMode = 1;
            else if (d < 2.5f) k.cmykMode = 2;
            else if (d < 3.5f) k.cmykMode = 3;
            else if (d < 4.5f) k.cmykMode = 4;
            else if (d < 5.5f) k.cmykMode = 5;
            else if (d < 6.5f) k.cmykMode = 6;
        }
    }
    k.kStart = u.uKStart;
    // Black start is a divisor's offset here: with a start of 0.5 the remaining ink range is
    // stretched by 2. The floor keeps a start of 1 or more from dividing by zero or turning the
    // sign.
    k.kDenInv = 1.0f / maxOf(1.0f - u.uKStart, 0.001f);
    k.kGamma = maxOf(u.uKGamma, 0.05f);
    k.kMax = u.uKMax;

    k.lut = u.uHasLUT > 0.5f;
    k.lutN = u.uLUTSize;
    const float d = u.uLUTDomain;
    // Read from the top down with half-way thresholds, so 2.0 becomes 2 and a NaN falls through to
    // 0, the sRGB domain.
    k.lutDomain = d > 2.5f ? 3 : (d > 1.5f ? 2 : (d > 0.5f ? 1 : 0));

    k.grain = u.uGrain > 0.001f;
    k.grainAmount = u.uGrain;
    for (int i = 0; i < 3; ++i) {
        k.grainIX[i] = u.uGrainIX[i];
        k.grainIY[i] = u.uGrainIY[i];
    }

    k.vectorMask = s.mask.values && s.mask.filter == TextureFilter::linear && s.mask.tiling == TextureTiling::clamp &&
                   !s.mask.inverse.hasPerspective();

    const Matrix3& inv = s.sourceInverse;
    // With a unit scale and whole offsets, pixel centres land on texel centres and nearest
    // sampling is a copy. The comparisons are exact on purpose: a scale of 1.0001 would already be
    // half a texel off after 5000 pixels.
    k.directSource = s.source && s.sourceInvertible && s.sourceFilter == TextureFilter::nearest &&
                     s.source->format() == PixelFormat::rgba16f && inv.m[0] == 1.0f && inv.m[1] == 0.0f &&
                     inv.m[3] == 0.0f && inv.m[4] == 1.0f && !inv.hasPerspective() && integral(inv.m[2]) &&
                     integral(inv.m[5]);
    k.sourceDX = k.directSource ? static_cast<int>(inv.m[2]) : 0;
    k.sourceDY = k.directSource ? static_cast<int>(inv.m[5]) : 0;
    k.vectorLinearSource = s.source && s.sourceInvertible && s.sourceFilter == TextureFilter::linear &&
                           s.source->format() == PixelFormat::rgba16f && !inv.hasPerspective();
    return k;
}

template <class F> struct RGB {
    F r, g, b;
};

// The weights sum to 1, so a grey has its own value as luminance, and mixing a colour about this
// luminance leaves it unchanged until a channel is clamped.
template <class F> VT_SIMD_INLINE F dotLum(F r, F g, F b) { return r * 0.2126f + g * 0.7152f + b * 0.0722f; }

// Takes the reciprocal width instead of the upper edge, which avoids a division per pixel; inv
// must equal 1 / (e1 − e0). With e0 = 0.45, inv = 2 and x = 0.70, t is 0.5 and so is the result.
template <class F> VT_SIMD_INLINE F smoothstepInv(float e0, float inv, F x) {
    const F t = vclamp((x - e0) * inv, 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// The part of x above 1: 1.3 gives 0.3. A negative x makes the difference negative, which the
// outer vmax turns into 0. Looks that work on a 0..1 value add this part back afterwards.
template <class F> VT_SIMD_INLINE F over(F x) { return vmax(x - vclamp(x, 0.0f, 1.0f), 0.0f); }

// Both segments are computed in every lane and select picks one. Clamping at 0 comes first so that
// the power gets no negative base; values above 1 continue along the power segment.
template <class F> VT_SIMD_INLINE F srgbEncodeValue(F c) {
    c = vmax(c, 0.0f);
    const F curved = 1.055f * vpowNormal(c, 1.0f / 2.4f) - 0.055f;
    return select(c < 0.0031308f, 12.92f * c, curved);
}
template <class F> VT_SIMD_INLINE F srgbDecodeValue(F x) {
    const F curved = vpowNormal((x + 0.055f) * (1.0f / 1.055f), 2.4f);
    return select(x < 0.04045f, x * (1.0f / 12.92f), curved);
}

// The preserve curve for a push G: asymptote A = 1.05 · 3.8^(1/g²) with g = max(G, 1),
// knee 0.762·A; below the knee values pass, above it they roll off towards A.
template <class F> struct PreserveShape {
    F knee, range, rangeInv;
};
// A stronger push rolls off earlier and lower. G = 1 gives A = 3.99 with the knee near 3.04; G = 2
// gives A about 1.466 with the knee near 1.117. A G below 1 is treated as 1.
template <class F> VT_SIMD_INLINE PreserveShape<F> preserveShape(F G) {
    const F g = vmax(G, 1.0f);
    const F A = 1.05f * vexp2((1.0f / (g * g)) * 1.9259994185562235f);  // 3.8^(1/g²)
    const F knee = 0.762f * A;
    const F range = vmax(A - knee, 0.001f);
    return {knee, range, 1.0f / range};
}
// At the knee t is 0 and the slope 1, so the join is smooth; at L = A the result is halfway
// between knee and A, and it approaches A from below after that. Below the knee 1 + t can reach 0,
// but select drops the quotient in that lane.
template <class F> VT_SIMD_INLINE F preserveApply(const PreserveShape<F>& s, F L) {
    const F t = (L - s.knee) * s.rangeInv;
    const F curved = s.knee + s.range * t / (1.0f + t);
    return select(L < s.knee, L, curved);
}

// Every knee is at least 0.762 · 1.05: below that the curve is the identity whatever the
// push, so groups that stay below skip the shape entirely.
constexpr float kMinPreserveKnee = 0.762f * 1.05f;

// preserveCurve(preserveCurve(inner, G) · ratio, G), with the shape made at most once.
template <class F> VT_SIMD_INLINE F preserveTwice(F inner, F ratio, F G) {
    PreserveShape<F> shape{};
    bool shaped = false;
    // One bright lane sends the whole group through the curve; the darker lanes come back
    // unchanged, because preserveApply passes values below their own knee.
    if (anyLane(inner >= kMinPreserveKnee)) {
        shape = preserveShape(G);
        shaped = true;
        inner = preserveApply(shape, inner);
    }
    F outer = inner * ratio;
    if (anyLane(outer >= kMinPreserveKnee)) {
        if (!shaped) shape = preserveShape(G);
        outer = preserveApply(shape, outer);
    }
    return outer;
}

// Where a table lookup at (x, row + 0.5) lands: the two neighbouring entries and the weight
// of the second, exactly as the scalar sampler works them out. One position serves every row.
template <class F> struct TablePosition {
    IOf<F> i0, i1;
    F f;
};
template <class F> VT_SIMD_INLINE TablePosition<F> tablePosition(const DevelopSampledChild& c, F x) {
    using I = IOf<F>;
    // Entry centres sit at half positions: x = 10.75 gives u = 10.25, entries 10 and 11, and
    // weight 0.25 for the second. Past either end both indices clamp to the same entry, so the
    // weight no longer matters.
    const F u = x - 0.5f;
    const F i = vfloorSmall(u);
    const float last = float(c.width - 1);
    return {__builtin_convertvector(vclamp(i, 0.0f, last), I), __builtin_convertvector(vclamp(i + 1.0f, 0.0f, last), I),
            u - i};
}
template <class F> VT_SIMD_INLINE F sampleTableRow(const DevelopSampledChild& c, const TablePosition<F>& p, int row) {
    // A row outside the table reads its nearest edge row instead of leaving the buffer.
    row = row < 0 ? 0 : (row >= c.height ? c.height - 1 : row);
    const float* line = c.values + static_cast<std::size_t>(row) * c.width;
    return gather<F>(line, p.i0) * (1.0f - p.f) + gather<F>(line, p.i1) * p.f;
}
template <class F> VT_SIMD_INLINE F sampleTableV(const DevelopSampledChild& c, F x, int row) {
    return sampleTableRow(c, tablePosition(c, x), row);
}

// One channel of the HSL to RGB conversion. The callers pass the hue shifted by a third either
// way, so t can leave 0..1 and is wrapped first. With p = 0 and q = 1, t = 1/12 is halfway up the
// rising edge and gives 0.5, and t = 7/12 is halfway down the falling one.
template <class F> VT_SIMD_INLINE F hue2rgb(F p, F q, F t) {
    const F u = fractSmall(t);
    const F rising = p + (q - p) * 6.0f * u;
    const F falling = p + (q - p) * (2.0f / 3.0f - u) * 6.0f;
    return select(u < 1.0f / 6.0f, rising, select(u < 0.5f, q, select(u < 2.0f / 3.0f, falling, p)));
}

// Runs the pipeline on N pixels at a time, N being the lane count of F. rows drives it:
// fetchSource reads the colour, sampleMask the mask if needed, and develop does the linear steps
// and calls encodedLooks for the rest. Branches on k hold for the whole image, while choices that
// differ between pixels must go through select. The two references are not owned and must outlive
// the kernel.
template <class F> struct Kernel {
    using I = IOf<F>;
    using U = UOf<F>;
    static constexpr int N = lanesOf<F>;

    const DevelopShader& s;
    const Constants& k;

    VT_SIMD_INLINE TablePosition<F> hslPosition(F v) const {
        return tablePosition(s.hsl, vclamp(v, 0.0f, 1.0f) * 1023.0f + 0.5f);
    }

    // The three weights sum to 1 while the zones stay apart. Wide ranges can make Dark and Light
    // overlap with a sum above 1; vmax then holds Shadow at 0 instead of letting it go negative.
    // With the default ranges v = 0.24 gives Dark 0.5, Shadow 0.5 and Light 0.
    VT_SIMD_INLINE void cwWeights(F v, F& wD, F& wS, F& wL) const {
        wD = 1.0f - smoothstepInv(k.cwD0, k.cwDInv, v);
        wL = smoothstepInv(k.cwL0, k.cwLInv, v);
        wS = vmax(1.0f - wD - wL, 0.0f);
    }

    // Each channel is weighted by its own value, not by the pixel's luminance, so the channels of
    // one pixel can fall into different zones. Index 3, Global, is added without a weight. The
    // result is held at 0 below but may exceed 1.
    VT_SIMD_INLINE F cwTonal(F x, int ch) const {
        const F v = vclamp(x, 0.0f, 1.0f);
        F wD, wS, wL;
        cwWeights(v, wD, wS, wL);
        return vmax(v + k.cwOffset[3][ch] + k.cwOffset[0][ch] * wD + k.cwOffset[1][ch] * wS +
                        k.cwOffset[2][ch] * wL,
                    0.0f);
    }

    VT_SIMD_INLINE RGB<F> colorWheels(RGB<F> e) const {
        // The part above 1 is set aside, since the zones are defined on 0..1, and is added back at
        // the end.
        const RGB<F> ov{over(e.r), over(e.g), over(e.b)};
        RGB<F> t{cwTonal(vclamp(e.r, 0.0f, 1.0f), 0), cwTonal(vclamp(e.g, 0.0f, 1.0f), 1),
                 cwTonal(vclamp(e.b, 0.0f, 1.0f), 2)};
        RGB<F> m = t;
        if (k.wheelsChroma) {
            const F L = t.r * 0.30f + t.g * 0.59f + t.b * 0.11f;
            F wD, wS, wL;
            cwWeights(vclamp(L, 0.0f, 1.0f), wD, wS, wL);
            // Zone saturations mix as differences from 1, so a zone left at 1 adds nothing. Global
            // saturation follows as a second mix about a freshly measured luminance, because the
            // clamps at 0 may have moved it.
            const F sat = 1.0f + (k.cwSat[0] - 1.0f) * wD + (k.cwSat[1] - 1.0f) * wS + (k.cwSat[2] - 1.0f) * wL;
            const F sp = vmax(sat, 0.0f);
            const RGB<F> o{vmax(L + (t.r - L) * sp, 0.0f), vmax(L + (t.g - L) * sp, 0.0f),
                           vmax(L + (t.b - L) * sp, 0.0f)};
            const float sm = k.cwSat[3];
            const F Lm = o.r * 0.30f + o.g * 0.59f + o.b * 0.11f;
            m = {vmax(Lm + (o.r - Lm) * sm, 0.0f), vmax(Lm + (o.g - Lm) * sm, 0.0f),
                 vmax(Lm + (o.b - Lm) * sm, 0.0f)};
            // Linear luminance before the chroma change. The colour is scaled below so that its
            // luminance Y1 returns to Y0, which keeps a saturation move from brightening or
            // darkening the pixel.
            const F Y0 = dotLum(srgbDecodeValue(vmax(t.r, 0.0f)), srgbDecodeValue(vmax(t.g, 0.0f)),
                                srgbDecodeValue(vmax(t.b, 0.0f)));
            const RGB<F> lin{srgbDecodeValue(vmax(m.r, 0.0f)), srgbDecodeValue(vmax(m.g, 0.0f)),
                             srgbDecodeValue(vmax(m.b, 0.0f))};
            const F Y1 = dotLum(lin.r, lin.g, lin.b);
            // Near-black lanes would divide by almost nothing, so they keep their mixed colour
            // unscaled.
            const I hold = Y1 > 1e-6f;
            if (anyLane(hold)) {
                const F ratio = Y0 / Y1;
                // encode(decode(m)·ratio) is (m + 0.055)·ratio^(1/2.4) − 0.055 wherever both
                // transfers are on their power segments: one power per pixel instead of three.
                const F scale = vpow(ratio, 1.0f / 2.4f);
                auto held = [&](F mc, F linc) VT_SIMD_LAMBDA {
                    const F v = linc * ratio;
                    F out = select(v < 0.0031308f, 12.92f * v, (mc + 0.055f) * scale - 0.055f);
                    // A channel decoded on the linear segment but encoded on the power one.
                    const I mixed = (mc < 0.04045f) & (v >= 0.0031308f) & hold;
                    if (anyLane(mixed)) out = select(mixed, srgbEncodeValue(v), out);
                    return select(hold, out, mc);
                };
                m = {held(m.r, lin.r), held(m.g, lin.g), held(m.b, lin.b)};
            }
        }
        return {vmax(m.r, 0.0f) + ov.r, vmax(m.g, 0.0f) + ov.g, vmax(m.b, 0.0f) + ov.b};
    }

    VT_SIMD_INLINE RGB<F> hslCurves(RGB<F> e) const {
        const RGB<F> ov{over(e.r), over(e.g), over(e.b)};
        const F r = vclamp(e.r, 0.0f, 1.0f), g = vclamp(e.g, 0.0f, 1.0f), b = vclamp(e.b, 0.0f, 1.0f);
        const F mx = vmax(vmax(r, g), b);
        const F mn = vmin(vmin(r, g), b);
        const F l = (mx + mn) / 2.0f;
        const F d = mx - mn;
        const I chromatic = d > 1e-6f;
        // The divisors are floored because black and white both have a zero one. Lanes with d near
        // 0 may also get an infinite dInv below, but chromatic selects 0 for their saturation and
        // hue.
        const F den = select(l > 0.5f, vmax(2.0f - mx - mn, 1e-6f), vmax(mx + mn, 1e-6f));
        const F sat = select(chromatic, d / den, F{});
        const F dInv = 1.0f / d;
        // Hue is counted in sixths of the circle from red. When blue exceeds green the red formula
        // turns negative, and adding 6 brings it back: r = 1, g = 0, b = 0.5 gives −0.5 + 6 = 5.5,
        // a hue of about 0.917.
        const F hR = (g - b) * dInv + select(g < b, splat<F>(6.0f), F{});
        const F hG = (b - r) * dInv + 2.0f;
        const F hB = (r - g) * dInv + 4.0f;
        const F hue = select(chromatic, select(mx == r, hR, select(mx == g, hG, hB)) * (1.0f / 6.0f), F{});

        const TablePosition<F> atHue = hslPosition(hue), atSat = hslPosition(sat), atLum = hslPosition(l);
        // Table entries of 0.5 are neutral: three of them times 8 make 1, the two of the lightness
        // gain times 4 make 1, and the hue row gives a shift of 0. Entries of 0 and 1 in the hue
        // row turn the hue by a quarter circle either way.
        const F sGain = sampleTableRow(s.hsl, atHue, 1) * sampleTableRow(s.hsl, atLum, 3) *
                        sampleTableRow(s.hsl, atSat, 4) * 8.0f;
        const F lGain = sampleTableRow(s.hsl, atHue, 2) * sampleTableRow(s.hsl, atSat, 5) * 4.0f;
        const F shift = (sampleTableRow(s.hsl, atHue, 0) - 0.5f) * 0.5f;
        // The added 1 keeps the argument positive for a shift down to −0.25, and the fraction
        // wraps it back to one turn.
        const F h2 = fractSmall(hue + shift + 1.0f);
        const F s2 = vclamp(sat * sGain, 0.0f, 1.0f);
        const F l2 = vclamp(l * lGain, 0.0f, 1.0f);
        const F q = select(l2 < 0.5f, l2 * (1.0f + s2), l2 + s2 - l2 * s2);
        const F p = 2.0f * l2 - q;
        const I grey = s2 <= 1e-6f;
        const F outR = select(grey, l2, hue2rgb(p, q, h2 + 1.0f / 3.0f));
        const F outG = select(grey, l2, hue2rgb(p, q, h2));
        const F outB = select(grey, l2, hue2rgb(p, q, h2 - 1.0f / 3.0f));
        return {vclamp(outR, 0.0f, 1.0f) + ov.r, vclamp(outG, 0.0f, 1.0f) + ov.g, vclamp(outB, 0.0f, 1.0f) + ov.b};
    }

    // Models the print as ink layers multiplied over white paper. The inputs are clamped, so
    // highlights above 1 print as bare paper.
    VT_SIMD_INLINE RGB<F> cmykCompose(RGB<F> e) const {
        const F c0 = 1.0f - vclamp(e.r, 0.0f, 1.0f);
        const F m0 = 1.0f - vclamp(e.g, 0.0f, 1.0f);
        const F y0 = 1.0f - vclamp(e.b, 0.0f, 1.0f);
        // No ink gives 1, full ink gives the ink's own value, and amounts between mix linearly:
        // half of a 0.620 layer gives 0.81.
        auto layer = [](float ink, F t) VT_SIMD_LAMBDA { return 1.0f + (ink - 1.0f) * t; };
        const RGB<F> tC{layer(0.004f, c0), layer(0.620f, c0), layer(0.859f, c0)};
        const RGB<F> tM{layer(0.925f, m0), layer(0.060f, m0), layer(0.549f, m0)};
        // Yellow is laid at no more than 90 percent, so full yellow leaves about 0.104 of blue
        // instead of 0.004.
        const F yc = 0.9f * y0;
        const RGB<F> tY{layer(1.000f, yc), layer(0.929f, yc), layer(0.004f, yc)};
        // The single inks, C with M, and C, M, Y return before black is worked out. Mode 4 goes on
        // because it shows the black layer alone.
        switch (k.cmykMode) {
        case 1: return tC;
        case 2: return tM;
        case 3: return tY;
        case 5: return {tC.r * tM.r, tC.g * tM.g, tC.b * tM.b};
        case 6: return {tC.r * tM.r * tY.r, tC.g * tM.g * tY.g, tC.b * tM.b * tY.b};
        default: break;
        }
        // Black follows the ink amount common to C, M and Y. With a start of 0.5, a common amount
        // of 0.75 gives a base of 0.5. The coloured inks are not reduced in return, so black
        // darkens on top of them.
        const F kin = vmin(vmin(c0, m0), y0);
        const F base = vclamp((kin - k.kStart) * k.kDenInv, 0.0f, 1.0f);
        // x^1 is x exactly; the power only runs for a shaped curve.
        const F kk = k.kMax * (k.kGamma == 1.0f ? base : vpow(base, k.kGamma));
        const RGB<F> tK{layer(0.500f, kk), layer(0.500f, kk), layer(0.505f, kk)};
        if (k.cmykMode == 4) return tK;
        return {tC.r * tM.r * tY.r * tK.r, tC.g * tM.g * tY.g * tK.g, tC.b * tM.b * tY.b * tK.b};
    }

    // Takes an encoded value to the coordinate the LUT is indexed by. Domains 1 to 3 go to linear
    // with a plain 2.2 power, and lutOutput undoes domains 1 and 2 with the matching 1/2.2, so the
    // two methods have to change together. Domain 3 is only clamped on the way out: its table's
    // values are taken as finished encoded colour.
    VT_SIMD_INLINE F lutInput(F e) const {
        switch (k.lutDomain) {
        case 3: {
            const F lin = vpow(vmax(e, 0.0f), 2.2f);
            // The floor keeps the logarithm finite at black; lanes this dark take the linear
            // segment in the select below.
            const F logCode = (vlog2(vmax(lin, 1e-10f)) + 9.72f) * (1.0f / 17.52f);
            const F code = select(lin < 0.0078125f, 10.5402377416545f * lin + 0.0729055341958355f, logCode);
            return vclamp(code, 0.0f, 1.0f);
        }
        case 2: {
            const F lin = vpow(vclamp(e, 0.0f, 1.0f), 2.2f);
            // The constant is log10(2), which turns the base-2 logarithm into base 10. White gives
            // 685/1023, about 0.67, and the darkest inputs fall below 0 and are clamped.
            const F log10 = vlog2(vmax(lin, 1e-5f)) * 0.30102999566398120f;
            return vclamp((685.0f + 300.0f * log10) * (1.0f / 1023.0f), 0.0f, 1.0f);
        }
        case 1: return vpow(vclamp(e, 0.0f, 1.0f), 2.2f);
        default: return vclamp(e, 0.0f, 1.0f);
        }
    }

    VT_SIMD_INLINE F lutOutput(F y) const {
        switch (k.lutDomain) {
        case 3: return vclamp(y, 0.0f, 1.0f);
        case 2: {
            // The last factor is log2(10), so the base-10 exponent can go through vexp2.
            const F lin = vexp2(((vclamp(y, 0.0f, 1.0f) * 1023.0f - 685.0f) * (1.0f / 300.0f)) * 3.32192809488736235f);
            return vpow(vclamp(lin, 0.0f, 1.0f), 1.0f / 2.2f);
        }
        case 1: return vpow(vclamp(y, 0.0f, 1.0f), 1.0f / 2.2f);
        default: return y;
        }
    }

    // Tetrahedral interpolation: four nodes per pixel, from the cell's low corner over A and B to
    // its high corner, one axis at a time in the order of the fractions. Greys with equal channels
    // blend only the low and high corners, so a neutral diagonal in the table stays neutral.
    VT_SIMD_INLINE RGB<F> applyLUT(RGB<F> e) const {
        const float n = k.lutN;
        const F xr = lutInput(e.r) * (n - 1.0f);
        const F xg = lutInput(e.g) * (n - 1.0f);
        const F xb = lutInput(e.b) * (n - 1.0f);
        const F r0 = vfloorSmall(xr), g0 = vfloorSmall(xg), b0 = vfloorSmall(xb);
        // On the last node the upper neighbour is the node itself; the fraction is 0 there, so
        // nothing is lost.
        const F r1 = vmin(r0 + 1.0f, n - 1.0f), g1 = vmin(g0 + 1.0f, n - 1.0f), b1 = vmin(b0 + 1.0f, n - 1.0f);
        const F fr = xr - r0, fg = xg - g0, fb = xb - b0;

        // The tetrahedron, chosen with the same strict comparisons as the per-case formulas.
        const I rg = fr > fg, gb = fg > fb, rb = fr > fb, bg = fb > fg, br = fb > fr;
        // Exactly one of the six cases holds in each lane, ties included. Fractions r 0.6, g 0.2,
        // b 0.4 give c2: red steps first, blue in the middle and green last, so the result is c000
        // + 0.6 · dFirst + 0.4 · dMid + 0.2 · dLast.
        const I c1 = rg & gb, c2 = rg & ~gb & rb, c3 = rg & ~gb & ~rb;
        const I c4 = ~rg & bg, c5 = ~rg & ~bg & br, c6 = ~rg & ~bg & ~br;
        // Each axis takes the first (A − c000), middle (B − A) or last (c111 − B) difference;
        // corner A sets the first axis, B the first two.
        const I rFirst = c1 | c2, rMid = c3 | c6;
        const I gFirst = c5 | c6, gMid = c1 | c4;
        const I bFirst = c3 | c4, bMid = c2 | c5;
        const F rA = select(rFirst, r1, r0), gA = select(gFirst, g1, g0), bA = select(bFirst, b1, b0);
        const F rB = select(rFirst | rMid, r1, r0), gB = select(gFirst | gMid, g1, g0), bB = select(bFirst | bMid, b1, b0);

        const DevelopSampledChild& c = s.lut;
        RGB<F> n000, nA, nB, n111;
        if (!c.values) {
            n000 = nA = nB = n111 = {F{}, F{}, F{}};
        } else {
            const float lastX = float(c.width - 1), lastY = float(c.height - 1);
            auto index = [&](F r, F g, F b) VT_SIMD_LAMBDA {
                // The cube lies flat as n slices side by side, one per blue node, with red across
                // a slice and green down the rows. With n = 33, node r 2, g 5, b 1 is at x = 35, y
                // = 5. Four floats per node make the final factor.
                const I x = __builtin_convertvector(vclamp(b * n + r, 0.0f, lastX), I);
                const I y = __builtin_convertvector(vclamp(g, 0.0f, lastY), I);
                return (y * c.width + x) * 4;
            };
            const I i000 = index(r0, g0, b0), iA = index(rA, gA, bA), iB = index(rB, gB, bB), i111 = index(r1, g1, b1);
            auto node = [&](I i, RGB<F>& out) VT_SIMD_LAMBDA {
                out = {gather<F>(c.values, i), gather<F>(c.values + 1, i), gather<F>(c.values + 2, i)};
            };
            node(i000, n000);
            node(iA, nA);
            node(iB, nB);
            node(i111, n111);
        }
        auto channel = [&](F v000, F vA, F vB, F v111) VT_SIMD_LAMBDA {
            const F dFirst = vA - v000, dMid = vB - vA, dLast = v111 - vB;
            const F tr = select(rFirst, dFirst, select(rMid, dMid, dLast));
            const F tg = select(gFirst, dFirst, select(gMid, dMid, dLast));
            const F tb = select(bFirst, dFirst, select(bMid, dMid, dLast));
            // The blend happens in the table's own output domain; converting the nodes first would
            // change the colours between them.
            return lutOutput(v000 + tr * fr + tg * fg + tb * fb);
        };
        return {channel(n000.r, nA.r, nB.r, n111.r), channel(n000.g, nA.g, nB.g, n111.g),
                channel(n000.b, nA.b, nB.b, n111.b)};
    }

    // `lin01` is the linear colour the encode started from, clamped to 0..1: what decoding
    // the clamped encoded colour gives back, without the round trip.
    VT_SIMD_INLINE RGB<F> encodedLooks(RGB<F> e, RGB<F> lin01, F px, F py, F printLayer) const {
        // Both markers come from the input: a channel that a look lifts above 1 is still curved.
        const I passR = e.r >= 1.0f, passG = e.g >= 1.0f, passB = e.b >= 1.0f;
        // The curve has a slightly higher limit than the other looks, so an input at exactly 1
        // still takes the curve's top value and a lowered white point reaches pure white.
        const I curvePassR = e.r >= 1.0001f, curvePassG = e.g >= 1.0001f, curvePassB = e.b >= 1.0001f;

        if (k.desat) {
            const F lr = lin01.r, lg = lin01.g, lb = lin01.b;
            const F lumL = dotLum(lr, lg, lb);
            // The weight rises while luminance over the anchor goes from 0.40 to 0.80; an anchor
            // of 0.5 moves that to luminance 0.20 to 0.40. Vibrance is negative in this branch, so
            // t drops below 1 and bright areas move towards grey: at −1 and full weight t is 0.
            const F w = smoothstepInv(0.40f, 1.0f / (0.80f - 0.40f), lumL * k.desatAnchorInv);
            const F t = 1.0f + k.vibrance * w;
            auto plain = [](F v) VT_SIMD_LAMBDA { return vclamp(srgbEncodeValue(vmax(v, 0.0f)), 0.0f, 1.0f); };
            e.r = select(passR, e.r, plain(vmax(lumL + (lr - lumL) * t, 0.0f)) + over(e.r));
            e.g = select(passG, e.g, plain(vmax(lumL + (lg - lumL) * t, 0.0f)) + over(e.g));
            e.b = select(passB, e.b, plain(vmax(lumL + (lb - lumL) * t, 0.0f)) + over(e.b));
        }
        // Each look works on the result of the one before, so reordering these blocks changes the
        // picture. The pass markers stay those of the original input throughout.
        if (k.wheels) {
            const RGB<F> w = colorWheels(e);
            e = {select(passR, e.r, w.r), select(passG, e.g, w.g), select(passB, e.b, w.b)};
        }
        if (k.hsl) {
            const RGB<F> h = hslCurves(e);
            e = {select(passR, e.r, h.r), select(passG, e.g, h.g), select(passB, e.b, h.b)};
        }
        if (k.curve) {
            auto curve = [&](F v) VT_SIMD_LAMBDA {
                const F y = sampleTableV(s.curve, vclamp(v, 0.0f, 1.0f) * 1023.0f + 0.5f, 0);
                // Above 1 the curve carries on along its end slope (adds 0 below 1).
                return y + over(v) * k.curveDelta * 64.0f;
            };
            e = {select(curvePassR, e.r, curve(e.r)), select(curvePassG, e.g, curve(e.g)),
                 select(curvePassB, e.b, curve(e.b))};
        }
        if (k.printSim) {
            const F b = printLayer;
            auto softLight = [&](F v) VT_SIMD_LAMBDA {
                const F a = vclamp(v, 0.0f, 1.0f);
                // A layer value of 0.5 leaves the tone alone, lower ones darken and higher ones
                // lighten. The two forms of D meet at a = 0.25, where both give 0.5.
                const F dark = a - (1.0f - 2.0f * b) * a * (1.0f - a);
                const F D = select(a < 0.25f, ((16.0f * a - 12.0f) * a + 4.0f) * a, vsqrt(a));
                const F light = a + (2.0f * b - 1.0f) * (D - a);
                return select(b <= 0.5f, dark, light) + over(v);
            };
            e = {select(passR, e.r, softLight(e.r)), select(passG, e.g, softLight(e.g)),
                 select(passB, e.b, softLight(e.b))};
        }
        e = {select(passR, e.r, vclamp(e.r, 0.0f, 1.0f)), select(passG, e.g, vclamp(e.g, 0.0f, 1.0f)),
             select(passB, e.b, vclamp(e.b, 0.0f, 1.0f))};
        // Neither of these two takes the pass markers: both clamp their input to 0..1, so input
        // above white is lost once either is on.
        if (k.cmyk) e = cmykCompose(e);
        if (k.lut) e = applyLUT(e);
        if (k.grain) {
            // The grain rows map device coordinates back to the source, so the pattern sticks to
            // the image when the view moves or is split into tiles. One noise value covers a cell
            // of 1.5 source units.
            const F gx = k.grainIX[0] * px + k.grainIX[1] * py + k.grainIX[2];
            const F gy = k.grainIY[0] * px + k.grainIY[1] * py + k.grainIY[2];
            const F cx = vfloor(gx / 1.5f);
            const F cy = vfloor(gy / 1.5f);
            const F n = fractSmall(vsin(cx * 12.9898f + cy * 78.233f) * 43758.5453f) - 0.5f;
            const F lg = vclamp(dotLum(vclamp(e.r, 0.0f, 1.0f), vclamp(e.g, 0.0f, 1.0f), vclamp(e.b, 0.0f, 1.0f)),
                                0.0f, 1.0f);
            // Grain is strongest in the middle tones: the weight is 1 at luminance 0.5 and 0.15 at
            // black and white. With a grain amount of 1 the noise of ±0.5 shifts a mid grey by at
            // most 0.11, equally in all three channels.
            const F wG = 4.0f * lg * (1.0f - lg) * 0.85f + 0.15f;
            const F amount = n * k.grainAmount * 0.22f * wG;
            e = {e.r + amount, e.g + amount, e.b + amount};
        }
        return e;
    }

    // Applies the linear-light steps, then encodes and hands over to encodedLooks. px and py serve
    // the grain; mask is a base luminance from before the push, so the preserve steps multiply it
    // by the measured gain before use.
    VT_SIMD_INLINE RGB<F> develop(RGB<F> c, F px, F py, F mask) const {
        c = {vmax(c.r, 0.0f), vmax(c.g, 0.0f), vmax(c.b, 0.0f)};

        // White balance and exposure.
        const RGB<F> cw{c.r * k.wb[0], c.g * k.wb[1], c.b * k.wb[2]};
        // Measured after white balance but before exposure. The preserve steps compare against it
        // and cw, so exposure and the tone steps count as push while white balance does not.
        const F srcLum = dotLum(cw.r, cw.g, cw.b);
        c = {cw.r * k.exposureGain, cw.g * k.exposureGain, cw.b * k.exposureGain};

        // Shadows.
        if (k.shadows) {
            // The lift is full at black and fades to nothing at the band ceiling. With the control
            // at 1 black gets a gain of 2.1; luminance 0.15 under a ceiling of 0.30 has ms = 0.5
            // and a gain of 1.55.
            const F ms = 1.0f - smoothstepInv(0.0f, k.shadowInv, dotLum(c.r, c.g, c.b));
            const F gain = 1.0f + k.shadowScale * ms;
            c = {c.r * gain, c.g * gain, c.b * gain};
        }
        c = {vmax(c.r, 0.0f), vmax(c.g, 0.0f), vmax(c.b, 0.0f)};

        // Contrast about 0.18: per channel low down, by luminance ratio towards the highlights.
        {
            auto power = [&](F v) VT_SIMD_LAMBDA { return k.contrastPow ? vpowNormal(v, k.contrastK) : v; };
            // Working on v / 0.18 keeps the pivot fixed for any exponent. With exponent 2, 0.36
            // becomes 0.72 and 0.09 becomes 0.045. The floor of 1e-5 keeps the power's base above
            // zero.
            const RGB<F> pc{0.18f * power(vmax(c.r * (1.0f / 0.18f), 1e-5f)), 0.18f * power(vmax(c.g * (1.0f / 0.18f), 1e-5f)),
                            0.18f * power(vmax(c.b * (1.0f / 0.18f), 1e-5f))};
            const F Lc = dotLum(vmax(c.r, 0.0f), vmax(c.g, 0.0f), vmax(c.b, 0.0f));
            const F ratio = 0.18f * power(vmax(Lc * (1.0f / 0.18f), 1e-5f)) / vmax(Lc, 1e-6f);
            // Up to luminance 0.45 the per-channel result stands, and from 1 upwards the ratio
            // form, which scales the channels together and so keeps their proportions.
            const F t = smoothstepInv(0.45f, 1.0f / (1.0f - 0.45f), Lc);
            c = {pc.r + (c.r * ratio - pc.r) * t, pc.g + (c.g * ratio - pc.g) * t, pc.b + (c.b * ratio - pc.b) * t};
        }
        // Saturation. A control at 0 mixes with weight 1, the identity up to rounding: skipped.
        if (k.saturation != 1.0f) {
            const F lum = dotLum(c.r, c.g, c.b);
            c = {lum + (c.r - lum) * k.saturation, lum + (c.g - lum) * k.saturation, lum + (c.b - lum) * k.saturation};
        }
        // Smart saturation.
        if (k.satSmart != 0.0f) {
            const F lum = dotLum(vmax(c.r, 0.0f), vmax(c.g, 0.0f), vmax(c.b, 0.0f));
            // Full strength up to luminance 0.70, none from 0.98, so near-white areas keep their
            // colour.
            const F t = 1.0f + k.satSmart * (1.0f - smoothstepInv(0.70f, 1.0f / (0.98f - 0.70f), lum));
            c = {lum + (c.r - lum) * t, lum + (c.g - lum) * t, lum + (c.b - lum) * t};
        }
        // Lab saturation.
        if (k.lab) {
            const F r = vmax(c.r, 0.0f), g = vmax(c.g, 0.0f), b = vmax(c.b, 0.0f);
            // Dividing X and Z by the white point makes a grey give nearly equal X, Y and Z, so
            // the differences scaled below vanish and neutrals stay neutral.
            const F X = (r * 0.4124564f + g * 0.3575761f + b * 0.1804375f) * (1.0f / 0.95047f);
            const F Y = r * 0.2126729f + g * 0.7151522f + b * 0.0721750f;
            const F Z = (r * 0.0193339f + g * 0.1191920f + b * 0.9503041f) * (1.0f / 1.08883f);
            auto f = [](F t) VT_SIMD_LAMBDA { return select(t >= 0.008856f, vpowNormal(t, 1.0f / 3.0f), 7.787f * t + 16.0f / 116.0f); };
            const F fX = f(X), fY = f(Y), fZ = f(Z);
            const F Ls = vclamp((116.0f * fY - 16.0f) * 0.01f, 0.0f, 1.0f);
            // Fades from full strength at L* 45 to none at L* 95.
            const F sLab = 1.0f + k.satLab * (1.0f - smoothstepInv(0.45f, 1.0f / (0.95f - 0.45f), Ls));
            // Only the distances of fX and fZ from fY are scaled. fY is untouched, so lightness
            // holds while chroma changes, apart from the clamp at 0 on the way back to RGB.
            const F fX2 = fY + (fX - fY) * sLab;
            const F fZ2 = fY + (fZ - fY) * sLab;
            auto inv = [](F t) VT_SIMD_LAMBDA {
                const F t3 = t * t * t;
                return select(t3 >= 0.008856f, t3, (t - 16.0f / 116.0f) * (1.0f / 7.787f));
            };
            const F X2 = inv(fX2) * 0.95047f, Y2 = inv(fY), Z2 = inv(fZ2) * 1.08883f;
            c = {vmax(3.2404542f * X2 - 1.5371385f * Y2 - 0.4985314f * Z2, 0.0f),
                 vmax(-0.9692660f * X2 + 1.8760108f * Y2 + 0.0415560f * Z2, 0.0f),
                 vmax(0.0556434f * X2 - 0.2040259f * Y2 + 1.0572252f * Z2, 0.0f)};
        }
        // Density.
        if (k.density != 0.0f) {
            const F lum = dotLum(vmax(c.r, 0.0f), vmax(c.g, 0.0f), vmax(c.b, 0.0f));
            // Full effect up to luminance 0.45 and none from 0.95, so the change in chroma sits in
            // the dark and middle tones.
            const F t = 1.0f + k.density * (1.0f - smoothstepInv(0.45f, 1.0f / (0.95f - 0.45f), lum));
            c = {lum + (c.r - lum) * t, lum + (c.g - lum) * t, lum + (c.b - lum) * t};
        }
        // Smart density.
        if (k.densitySmart != 0.0f) {
            const F lum = dotLum(vmax(c.r, 0.0f), vmax(c.g, 0.0f), vmax(c.b, 0.0f));
            const F wDark = 1.0f - smoothstepInv(0.45f, 1.0f / (0.95f - 0.45f), lum);
            const F mx = vmax(vmax(c.r, c.g), c.b);
            const F mn = vmin(vmin(c.r, c.g), c.b);
            const F chroma = vclamp((mx - mn) / vmax(mx, 1e-4f), 0.0f, 1.0f);
            // A positive control spares colours that are already strong: full weight up to a
            // chroma of 0.45, none from 0.95. A negative one acts alike on all chroma values.
            const F wHead = k.densitySmartPositive ? smoothstepInv(0.05f, 1.0f / (0.55f - 0.05f), 1.0f - chroma)
                                                   : splat<F>(1.0f);
            const F t = 1.0f + k.densitySmart * wDark * wHead;
            c = {lum + (c.r - lum) * t, lum + (c.g - lum) * t, lum + (c.b - lum) * t};
        }

        // Preserve highlights: caps the whole push since the source, around a regional base.
        if (k.preserveHighlights) {
            c = {vmax(c.r, 0.0f), vmax(c.g, 0.0f), vmax(c.b, 0.0f)};
            const F L = dotLum(c.r, c.g, c.b);
            // The total brightness gain since the source: 0.5 raised to 2 gives G = 4. Lanes that
            // were not brightened, or are almost black, stay out through active.
            const F G = L / vmax(srcLum, 1e-6f);
            const I active = (G > 1.0f) & (L > 1e-6f);
            if (anyLane(active)) {
                F base = L;
                // The mask supplies the brightness of the surroundings. Limiting it to between a
                // quarter and four times the pixel's own luminance keeps a coarse mask from
                // throwing the base far off at an edge.
                if (k.hasMask) base = vclamp(vmax(mask, 1e-5f) * G, 0.25f * L, 4.0f * L);
                // The curve compresses the base, the pixel's ratio to it restores local detail,
                // and the second pass catches detail that rises above the knee again. Without a
                // mask the base is L and the ratio about 1.
                const F outL = preserveTwice(base, L / vmax(base, 1e-6f), G);
                // One factor for all three channels keeps their proportions. Lanes where L is 0
                // divide by zero here but are not active, so their quotient is dropped.
                const F scale = outL / L;
                c = {select(active, c.r * scale, c.r), select(active, c.g * scale, c.g),
                     select(active, c.b * scale, c.b)};
            }
        }
        // Preserve colours: each channel against its own gain.
        if (k.preserveColors) {
            const RGB<F> cc{vmax(c.r, 0.0f), vmax(c.g, 0.0f), vmax(c.b, 0.0f)};
            // Gains are held at 1 or more, so a channel that was darkened gets the gentlest curve.
            // This step works on the result of the highlight step when both are on.
            const RGB<F> G3{vmax(cc.r / vmax(cw.r, 1e-6f), 1.0f), vmax(cc.g / vmax(cw.g, 1e-6f), 1.0f),
                            vmax(cc.b / vmax(cw.b, 1e-6f), 1.0f)};
            RGB<F> base = cc;
            if (k.hasMask) {
                const F L2 = dotLum(cc.r, cc.g, cc.b);
                const I active = L2 > 1e-6f;
                const F Gl = vmax(L2 / vmax(srcLum, 1e-6f), 1.0f);
                const F B = vclamp(vmax(mask, 1e-5f) * Gl, 0.25f * L2, 4.0f * L2);
                // Moves the luminance base to the channels in proportion. Lanes with L2 near 0
                // keep their own colour as base through the selects below.
                const F ratio = B / L2;
                base = {select(active, vclamp(cc.r * ratio, 0.25f * cc.r, 4.0f * cc.r), cc.r),
                        select(active, vclamp(cc.g * ratio, 0.25f * cc.g, 4.0f * cc.g), cc.g),
                        select(active, vclamp(cc.b * ratio, 0.25f * cc.b, 4.0f * cc.b), cc.b)};
            }
            auto channel = [](F v, F b, F g) VT_SIMD_LAMBDA { return preserveTwice(b, v / vmax(b, 1e-6f), g); };
            c = {channel(cc.r, base.r, G3.r), channel(cc.g, base.g, G3.g), channel(cc.b, base.b, G3.b)};
        }
        // Print layer: the image's own L*, equalised to its measured bounds.
        F printLayer = splat<F>(-1.0f);
        if (k.printSim) {
            // Taken before the shoulder and the encoding, so the layer follows the scene tones.
            // With bounds 0.2 and 0.8, a lightness of 0.5 lands at 0.5.
            const F Y = dotLum(vmax(c.r, 0.0f), vmax(c.g, 0.0f), vmax(c.b, 0.0f));
            const F fY = select(Y > 0.008856f, vpowNormal(Y, 1.0f / 3.0f), 7.787f * Y + 16.0f / 116.0f);
            const F Ls = vclamp((116.0f * fY - 16.0f) * 0.01f, 0.0f, 1.0f);
            printLayer = vclamp((Ls - k.printL0) * k.printDenInv, 0.0f, 1.0f);
        }

        // Linear output skips the shoulder and the cap, leaving values above 1 to the receiver.
        // The looks still need encoded input, hence the encode before and the decode after.
        if (k.outputLinear) {
            const RGB<F> l{vmax(c.r, 0.0f), vmax(c.g, 0.0f), vmax(c.b, 0.0f)};
            RGB<F> e{srgbEncodeValue(l.r), srgbEncodeValue(l.g), srgbEncodeValue(l.b)};
            e = encodedLooks(e, {vmin(l.r, 1.0f), vmin(l.g, 1.0f), vmin(l.b, 1.0f)}, px, py, printLayer);
            return {vmax(srgbDecodeValue(vmax(e.r, 0.0f)), 0.0f), vmax(srgbDecodeValue(vmax(e.g, 0.0f)), 0.0f),
                    vmax(srgbDecodeValue(vmax(e.b, 0.0f)), 0.0f)};
        }
        auto shoulder = [&](F v) VT_SIMD_LAMBDA {
            v = vmax(v, 0.0f);
            const F x = vclamp(v, k.edrKnee, k.edrW);
            // With headroom 1 an input of 1.0 comes out as 0.9625, and from 1.15 upwards the
            // output stays at 1. Clamping x to edrW prevents the parabola from turning down again.
            return select(v < k.edrKnee, v, k.edrH - (k.edrW - x) * (k.edrW - x) * k.edrScale);
        };
        const RGB<F> l{shoulder(c.r), shoulder(c.g), shoulder(c.b)};
        auto encode = [&](F v) VT_SIMD_LAMBDA { return vclamp(srgbEncodeValue(v), 0.0f, k.encodeCap); };
        return encodedLooks({encode(l.r), encode(l.g), encode(l.b)}, {vmin(l.r, 1.0f), vmin(l.g, 1.0f), vmin(l.b, 1.0f)},
                            px, py, printLayer);
    }

    // The mask's `.r` at (px, py), tap for tap as the scalar sampler computes it.
    VT_SIMD_INLINE F sampleMask(F px, float py) const {
        F out;
        const DevelopSampledChild& c = s.mask;
        if (!k.vectorMask) {
            // Masks with another filter, tiling or a perspective matrix are sampled one lane at a
            // time by the general sampler.
            for (int l = 0; l < N; ++l) out[l] = develop::samplePlane(c, px[l], py);
            return out;
        }
        const float* m = c.inverse.m.data();
        // The 0.5 turns a position measured to texel centres into an index: position 3.5 is texel
        // 3 with weight 0 for its neighbour.
        const F u = (m[0] * px + m[1] * py) + m[2] - 0.5f;
        const F v = (m[3] * px + m[4] * py) + m[5] - 0.5f;
        const F fu = vfloor(u), fv = vfloor(v);
        const F fx = u - fu, fy = v - fv;
        const float lastX = float(c.width - 1), lastY = float(c.height - 1);
        const I x0 = __builtin_convertvector(vclamp(fu, 0.0f, lastX), I);
        const I x1 = __builtin_convertvector(vclamp(fu + 1.0f, 0.0f, lastX), I);
        // Row indices are multiplied by the width once here, so the four taps below only add a
        // column.
        const I y0 = __builtin_convertvector(vclamp(fv, 0.0f, lastY), I) * c.width;
        const I y1 = __builtin_convertvector(vclamp(fv + 1.0f, 0.0f, lastY), I) * c.width;
        const F t00 = gather<F>(c.values, y0 + x0), t10 = gather<F>(c.values, y0 + x1);
        const F t01 = gather<F>(c.values, y1 + x0), t11 = gather<F>(c.values, y1 + x1);
        return t00 * ((1.0f - fx) * (1.0f - fy)) + t10 * (fx * (1.0f - fy)) + t01 * ((1.0f - fx) * fy) + t11 * (fx * fy);
    }

    // The four halves of texel index[l] in lane l, loaded straight into the vector.
    template <std::size_t... L>
    static VT_SIMD_INLINE QOf<F> loadTexels(const std::uint16_t* pixels, I index, std::index_sequence<L...>) {
        auto texel = [&](std::size_t l) VT_SIMD_LAMBDA {
            std::uint64_t bits;
            // memcpy because a texel of four 16-bit halves need not be aligned to eight bytes, and
            // reading it through a 64-bit pointer would break the aliasing rules.
            std::memcpy(&bits, pixels + static_cast<std::size_t>(index[l]) * 4, 8);
            return bits;
        };
        return QOf<F>{texel(L)...};
    }

    // src(p).rgb with linear sampling, tap for tap and in the order of the scalar sampler
    // (develop::sampleSource), so both give the same floats.
    VT_SIMD_INLINE RGB<F> sampleSourceLinear(F px, float py) const {
        const CPUTexture& image = *s.source;
        const int w = image.width(), h = image.height();
        const float* m = s.sourceInverse.m.data();
        const F u = ((m[0] * px + m[1] * py) + m[2]) - 0.5f;
        const F v = ((m[3] * px + m[4] * py) + m[5]) - 0.5f;
        const F fu = vfloor(u), fv = vfloor(v);
        const F fx = u - fu, fy = v - fv;
        // develop::texelIndex: the floor kept within [−2, limit + 1], NaN at −2.
        const I x0 = __builtin_convertvector(vmin(vmax(fu, -2.0f), float(w + 1)), I);
        const I y0 = __builtin_convertvector(vmin(vmax(fv, -2.0f), float(h + 1)), I);
        const F weights[4] = {(1.0f - fx) * (1.0f - fy), fx * (1.0f - fy), (1.0f - fx) * fy, fx * fy};
        const bool decal = s.sourceTiling == TextureTiling::decal;
        const std::uint16_t* pixels = image.pixels<std::uint16_t>();
        RGB<F> sum{F{}, F{}, F{}};
        for (int t = 0; t < 4; ++t) {
            // Bit 0 of t picks the right column and bit 1 the lower row, which matches the order
            // of the weights array.
            I tx = x0 + (t & 1), ty = y0 + (t >> 1);
            // A tap outside reads as 0 (decal); every lane loads from a texel inside, so the
            // loads need no branch.
            const I inside = decal ? (tx >= 0) & (ty >= 0) & (tx < w) & (ty < h) : (tx == tx);
            tx = tx < 0 ? 0 : (tx >= w ? w - 1 : tx);
            ty = ty < 0 ? 0 : (ty >= h ? h - 1 : ty);
            const QOf<F> texels = loadTexels(pixels, ty * w + tx, std::make_index_sequence<N>{});
            // Red sits in the lowest 16 bits, then green, then blue, as a little-endian load
            // places them. Alpha is not used.
            const F r = select(inside, halfToFloat<F>(__builtin_convertvector(texels & 0xFFFFu, U)), F{});
            const F g = select(inside, halfToFloat<F>(__builtin_convertvector((texels >> 16) & 0xFFFFu, U)), F{});
            const F b = select(inside, halfToFloat<F>(__builtin_convertvector((texels >> 32) & 0xFFFFu, U)), F{});
            sum = {sum.r + r * weights[t], sum.g + g * weights[t], sum.b + b * weights[t]};
        }
        return sum;
    }

    // One row segment of up to N pixels starting at x0.
    VT_SIMD_INLINE void fetchSource(int x0, int y, const DevelopTarget& t, F px, float py, RGB<F>& c) const {
        if (k.directSource) {
            const CPUTexture& image = *s.source;
            const int w = image.width(), h = image.height();
            const int sy = t.originY + y + k.sourceDY;
            const bool clampTiles = s.sourceTiling == TextureTiling::clamp;
            const int rowIndex = clampTiles ? (sy < 0 ? 0 : (sy >= h ? h - 1 : sy)) : sy;
            const bool rowInside = rowIndex >= 0 && rowIndex < h;
            // An outside row points at row 0 merely to keep the pointer valid; rowInside stops
            // both loads below from reading it.
            const std::uint16_t* row = image.pixels<std::uint16_t>() + static_cast<std::size_t>(rowInside ? rowIndex : 0) * w * 4;
            U hr{}, hg{}, hb{};
            const int sx0 = t.originX + x0 + k.sourceDX;
            // The whole-vector load needs all N texels inside the row; groups that touch an edge
            // go lane by lane.
            if (rowInside && sx0 >= 0 && sx0 + N <= w) {
                HalfPixels<F>::load(row + static_cast<std::size_t>(sx0) * 4, hr, hg, hb);
            } else {
                for (int l = 0; l < N; ++l) {
                    int sx = sx0 + l;
                    if (clampTiles) sx = sx < 0 ? 0 : (sx >= w ? w - 1 : sx);
                    // Lanes that fail this test keep the zeros from the initialisation and so read
                    // as black.
                    if (rowInside && sx >= 0 && sx < w) {
                        const std::uint16_t* p = row + static_cast<std::size_t>(sx) * 4;
                        hr[l] = p[0];
                        hg[l] = p[1];
                        hb[l] = p[2];
                    }
                }
            }
            c = {halfToFloat<F>(hr), halfToFloat<F>(hg), halfToFloat<F>(hb)};
            return;
        }
        if (k.vectorLinearSource) {
            c = sampleSourceLinear(px, py);
            return;
        }
        // General fallback for other formats, filters and matrices: the scalar sampler fills one
        // lane at a time.
        for (int l = 0; l < N; ++l) {
            float rgb[3];
            develop::sampleSource(s, px[l], py, rgb);
            c.r[l] = rgb[0];
            c.g[l] = rgb[1];
            c.b[l] = rgb[2];
        }
    }

    VT_SIMD_INLINE void rows(const DevelopTarget& t, int rowBegin, int rowEnd) const {
        F iota;
        for (int l = 0; l < N; ++l) iota[l] = float(l);
        for (int y = rowBegin; y < rowEnd; ++y) {
            // rowBytes counts bytes, so the row offset is added through a byte pointer; the stride
            // may be larger than the width needs.
            auto* out = reinterpret_cast<std::uint16_t*>(reinterpret_cast<std::uint8_t*>(t.pixels) +
                                                         static_cast<std::size_t>(y) * t.rowBytes);
            const float py = float(t.originY + y) + 0.5f;
            // The last group may reach past the right edge. Its extra lanes are computed but not
            // stored: a width of 10 with four lanes ends with a group at 8 that writes two pixels.
            for (int x0 = 0; x0 < t.width; x0 += N) {
                const F px = (float(t.originX + x0) + iota) + 0.5f;
                RGB<F> c;
                // The group's source is fully read before its result is stored, which in-place use
                // of one buffer relies on.
                fetchSource(x0, y, t, px, py, c);
                const F mask = k.needMask ? sampleMask(px, py) : F{};
                const RGB<F> o = develop(c, px, splat<F>(py), mask);
                const U hr = floatToHalf(o.r), hg = floatToHalf(o.g), hb = floatToHalf(o.b);
                const int count = t.width - x0 < N ? t.width - x0 : N;
                std::uint16_t* dst = out + static_cast<std::size_t>(x0) * 4;
                if (count == N) {
                    HalfPixels<F>::store(dst, hr, hg, hb);
                } else {
                    for (int l = 0; l < count; ++l) {
                        dst[l * 4 + 0] = static_cast<std::uint16_t>(hr[l]);
                        dst[l * 4 + 1] = static_cast<std::uint16_t>(hg[l]);
                        dst[l * 4 + 2] = static_cast<std::uint16_t>(hb[l]);
                        dst[l * 4 + 3] = 0x3C00;  // 1.0
                    }
                }
            }
        }
    }
};

void rowsBaseline(const DevelopShader& s, const Constants& k, const DevelopTarget& t, int y0, int y1) {
    Kernel<VecTypes<4>::F>{s, k}.rows(t, y0, y1);
}

#if defined(__x86_64__) || defined(__i386__)
#define VT_DEVELOP_HAS_AVX2_PATH 1
// This function alone is built for AVX2, so it must be called only after developKernelHasAVX2 has
// answered true; on a processor without it the instructions would fault.
__attribute__((target("avx2"))) void rowsAVX2(const DevelopShader& s, const Constants& k, const DevelopTarget& t,
                                              int y0, int y1) {
    Kernel<VecTypes<8>::F>{s, k}.rows(t, y0, y1);
}
#endif

}  // namespace

// The processor is asked once and the answer kept for the life of the process.
bool developKernelHasAVX2() {
#ifdef VT_DEVELOP_HAS_AVX2_PATH
    // The eight-lane half-float widening uses F16C, which came before AVX2 on every processor.
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("f16c");
    return has;
#else
    return false;
#endif
}

// True when a device pixel inside the image depends on no texel but the one at its own
// coordinates, so overwriting finished pixels cannot disturb those still to come.
bool developKernelReadsSourceInPlace(const DevelopShader& shader) {
    const Constants k = makeConstants(shader);
    return k.directSource && k.sourceDX == 0 && k.sourceDY == 0;
}

// Renders rows rowBegin up to but not including rowEnd. An empty range, a width of 0 or a null
// target does nothing. The constants are rebuilt per call and kept on the stack, so calls for
// separate row ranges share no state of their own.
void developKernelRows(const DevelopShader& shader, const DevelopTarget& target, int rowBegin, int rowEnd,
                       DevelopKernelPath path) {
    if (!target.pixels || target.width <= 0 || rowBegin >= rowEnd) return;
    const Constants k = makeConstants(shader);
#ifdef VT_DEVELOP_HAS_AVX2_PATH
    // The baseline path forces four lanes; another value takes eight when the processor has them
    // and falls back otherwise.
    if (path != DevelopKernelPath::baseline && developKernelHasAVX2()) {
        rowsAVX2(shader, k, target, rowBegin, rowEnd);
        return;
    }
#else
    (void)path;
#endif
    rowsBaseline(shader, k, target, rowBegin, rowEnd);
}

}  // namespace vt
