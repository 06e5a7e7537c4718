// SPDX-License-Identifier: GPL-3.0-or-later
#include "Develop/Core/DevelopReference.h"

#include "Develop/Core/DevelopSampling.h"
#include "Develop/Core/HalfFloat.h"

#include <cmath>

namespace vt {

namespace {

// The shading language's helpers, with max/min/clamp sending NaN to the lower operand.
float maxf(float a, float b) { return a > b ? a : b; }
float minf(float a, float b) { return a < b ? a : b; }
// A NaN x fails the comparison in maxf and becomes lo, so clampf(NaN, 0, 1) is 0.
float clampf(float x, float lo, float hi) { return minf(maxf(x, lo), hi); }
float mixf(float a, float b, float t) { return a + (b - a) * t; }
float stepf(float edge, float x) { return x >= edge ? 1.0f : 0.0f; }
float fractf(float x) { return x - std::floor(x); }
float smoothstepf(float e0, float e1, float x) {
    const float t = clampf((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

struct V3 {
    float r, g, b;
    float& operator[](int i) { return i == 0 ? r : (i == 1 ? g : b); }
    float operator[](int i) const { return i == 0 ? r : (i == 1 ? g : b); }
};

template <class F> V3 map3(const V3& a, F f) { return {f(a.r), f(a.g), f(a.b)}; }
V3 max3(const V3& a, float v) { return map3(a, [v](float x) { return maxf(x, v); }); }
V3 clamp3(const V3& a, float lo, float hi) {
    return map3(a, [lo, hi](float x) { return clampf(x, lo, hi); });
}
// The part of each channel above 1, so 1.3 gives 0.3 while negatives give 0. Looks that work on
// 0..1 add it back afterwards to keep highlights.
V3 over3(const V3& a) { return map3(a, [](float x) { return maxf(x - clampf(x, 0.0f, 1.0f), 0.0f); }); }
float dot3(const V3& a, const V3& b) { return a.r * b.r + a.g * b.g + a.b * b.b; }
V3 mul3(const V3& a, float s) { return {a.r * s, a.g * s, a.b * s}; }
V3 mul3(const V3& a, const V3& b) { return {a.r * b.r, a.g * b.g, a.b * b.b}; }
V3 add3(const V3& a, const V3& b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
V3 mixs(float a, const V3& b, float t) { return {mixf(a, b.r, t), mixf(a, b.g, t), mixf(a, b.b, t)}; }

const V3 kLum{0.2126f, 0.7152f, 0.0722f};

// --- transfers and curves ---

float srgbEncodeValue(float c) {
    c = maxf(c, 0.0f);
    return c < 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}
float srgbDecodeValue(float x) {
    return x < 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
}
// The Plain pair clamps to 0..1. The Open pair below only floors at 0, so values above 1 survive a
// round trip.
V3 srgbDecodePlain(const V3& x) { return map3(x, [](float v) { return srgbDecodeValue(clampf(v, 0, 1)); }); }
V3 srgbEncodePlain(const V3& c) { return map3(c, [](float v) { return clampf(srgbEncodeValue(v), 0, 1); }); }
V3 srgbEncodeOpen(const V3& c) { return map3(c, [](float v) { return srgbEncodeValue(v); }); }
V3 srgbDecodeOpen(const V3& x) { return map3(x, [](float v) { return srgbDecodeValue(maxf(v, 0.0f)); }); }

// Returns L unchanged below the knee, then rolls off towards A without reaching it. The slope is 1
// at the knee, so the join is smooth. A larger gain G lowers both: G = 1 gives A = 3.99 and a knee
// near 3.04, G = 2 gives about 1.47 and 1.12.
float preserveCurve(float L, float G) {
    const float g = maxf(G, 1.0f);
    const float A = 1.05f * std::pow(3.8f, 1.0f / (g * g));
    const float knee = 0.762f * A;
    const float range = maxf(A - knee, 0.001f);
    if (L < knee) return L;
    const float t = (L - knee) / range;
    return knee + range * t / (1.0f + t);
}

// The looks that run on encoded colour, chained by encodedLooks. It holds references, so the
// shader must outlive it.
struct Looks {
    const DevelopShader& s;
    const DevelopUniforms& u;

    // Leaves v alone below 85% of the headroom, then follows a parabola that starts with slope 1
    // and flattens out at H when v reaches W. With H = 1, k is 0.85 and W is 1.15, so an input of
    // 1.0 becomes 0.9625.
    float edrShoulder(float v) const {
        const float H = maxf(u.uEDRHeadroom, 1.0f);
        const float k = 0.85f * H;
        const float range = H - k;
        const float W = k + 2.0f * range;
        if (v < k) return v;
        const float x = clampf(v, k, W);
        return H - (W - x) * (W - x) * (0.25f / range);
    }

    V3 srgbEncode(const V3& c) const {
        const float H = maxf(u.uEDRHeadroom, 1.0f);
        // The ceiling is the headroom itself in encoded form: a headroom of 4 allows about 1.82,
        // and 1 or less allows exactly 1.
        const float cap = u.uEDRHeadroom <= 1.0f ? 1.0f : 1.055f * std::pow(H, 1.0f / 2.4f) - 0.055f;
        return map3(max3(c, 0.0f), [&](float v) { return clampf(srgbEncodeValue(edrShoulder(v)), 0.0f, cap); });
    }

    // Splits the tone range into a low, a middle and a high weight with soft edges 0.12 wide. A
    // low range of 0.15 fades wD out between 0.24 and 0.36. Wide ranges can overlap: with both at
    // 0.45, wD and wL are both 1 at v = 0.5, and the floor keeps wS at 0 instead of negative.
    void cwWeights(float v, float& wD, float& wS, float& wL) const {
        const float f = 0.06f;
        const float rD = clampf(u.uCWRange[0], 0.05f, 0.45f);
        const float rL = clampf(u.uCWRange[2], 0.05f, 0.45f);
        wD = 1.0f - smoothstepf(2.0f * rD - f, 2.0f * rD + f, v);
        wL = smoothstepf(1.0f - 2.0f * rL - f, 1.0f - 2.0f * rL + f, v);
        wS = maxf(0.0f, 1.0f - wD - wL);
    }

    // Adds an equal shift for luma to a colour direction. The entries of dirX and of dirY sum to
    // zero, so the wheel position moves channels apart without changing their sum: px = 0, py = 1
    // gives +0.25, −0.125, −0.125.
    V3 cwOffset(int wheel) const {
        const float l = 0.25f * clampf(u.uCWLuma[wheel], -2.0f, 2.0f);
        const float px = clampf(u.uCWX[wheel], -1.0f, 1.0f);
        const float py = clampf(u.uCWY[wheel], -1.0f, 1.0f);
        const V3 dirX{0.0f, -0.8660254037844387f, 0.8660254037844387f};
        const V3 dirY{1.0f, -0.5f, -0.5f};
        V3 o;
        for (int i = 0; i < 3; ++i) o[i] = l + 0.25f * (px * dirX[i] + py * dirY[i]);
        return o;
    }

    V3 colorWheels(const V3& e) const {
        const V3 x = clamp3(e, 0.0f, 1.0f);
        const V3 over = over3(e);
        const V3 oD = cwOffset(0), oS = cwOffset(1), oL = cwOffset(2), oG = cwOffset(3);
        V3 t;
        for (int i = 0; i < 3; ++i) {
            const float v = clampf(x[i], 0.0f, 1.0f);
            float wD, wS, wL;
            cwWeights(v, wD, wS, wL);
            // Wheel 3 acts at full strength on all tones, while wheels 0 to 2 are weighted by the
            // channel's own value.
            t[i] = maxf(v + oG[i] + oD[i] * wD + oS[i] * wS + oL[i] * wL, 0.0f);
        }
        // Chroma about the luminosity weights, then the linear luminance held.
        const V3 w{0.30f, 0.59f, 0.11f};
        const float L = dot3(t, w);
        float wD, wS, wL;
        cwWeights(clampf(L, 0.0f, 1.0f), wD, wS, wL);
        // A setting of 1 adds nothing. Where the weights overlap the sum can go negative (two
        // settings of 0 at full weight give −1), hence the floor at 0 below, which stops colours
        // from inverting.
        const float sat = 1.0f + (clampf(u.uCWSat[0], 0, 4) - 1.0f) * wD +
                          (clampf(u.uCWSat[1], 0, 4) - 1.0f) * wS + (clampf(u.uCWSat[2], 0, 4) - 1.0f) * wL;
        V3 o;
        for (int i = 0; i < 3; ++i) o[i] = maxf(L + (t[i] - L) * maxf(0.0f, sat), 0.0f);
        const float sm = clampf(u.uCWSat[3], 0.0f, 4.0f);
        const float Lm = dot3(o, w);
        V3 m;
        for (int i = 0; i < 3; ++i) m[i] = maxf(Lm + (o[i] - Lm) * sm, 0.0f);
        const float Y0 = dot3(srgbDecodeOpen(t), kLum);
        const V3 linM = srgbDecodeOpen(m);
        const float Y1 = dot3(linM, kLum);
        // Scales in linear light so the result has the luminance t had before the saturation
        // changes. Near black the ratio would blow up, so the step is skipped.
        if (Y1 > 1e-6f) m = srgbEncodeOpen(mul3(linM, Y0 / Y1));
        return add3(max3(m, 0.0f), over);
    }

    float hslSample(float v, int row) const {
        // Maps 0..1 onto texel centres 0.5 to 1023.5, which suits a table 1024 entries wide: 0
        // reads the first entry and 1 the last.
        return develop::sampleTable(s.hsl, clampf(v, 0.0f, 1.0f) * 1023.0f + 0.5f, row);
    }

    static float hue2rgb(float p, float q, float t) {
        const float uu = fractf(t);
        if (uu < 1.0f / 6.0f) return p + (q - p) * 6.0f * uu;
        if (uu < 0.5f) return q;
        if (uu < 2.0f / 3.0f) return p + (q - p) * (2.0f / 3.0f - uu) * 6.0f;
        return p;
    }

    // Converts to hue, saturation and lightness, adjusts them from six table rows and converts
    // back. Rows 0 to 2 are indexed by hue, row 3 by lightness, rows 4 and 5 by saturation.
    V3 hslCurves(const V3& e) const {
        const V3 x = clamp3(e, 0.0f, 1.0f);
        const V3 over = over3(e);
        const float mx = maxf(maxf(x.r, x.g), x.b);
        const float mn = minf(minf(x.r, x.g), x.b);
        const float l = (mx + mn) / 2.0f;
        const float d = mx - mn;
        float h = 0.0f, sat = 0.0f;
        // A grey has no hue, so h and sat stay 0 and the division by d is avoided.
        if (d > 1e-6f) {
            sat = l > 0.5f ? d / maxf(2.0f - mx - mn, 1e-6f) : d / maxf(mx + mn, 1e-6f);
            // Hue is counted in sixths of a turn. Adding 6 when red leads and green is below blue
            // keeps it from going negative.
            if (mx == x.r) h = (x.g - x.b) / d + (x.g < x.b ? 6.0f : 0.0f);
            else if (mx == x.g) h = (x.b - x.r) / d + 2.0f;
            else h = (x.r - x.g) / d + 4.0f;
            h /= 6.0f;
        }
        // Table values of 0.5 are neutral: 0.5³ × 8 = 1 here, 0.5² × 4 = 1 for lightness, and a
        // hue shift of 0. The factors must change together with the baked tables.
        const float sGain = hslSample(h, 1) * hslSample(l, 3) * hslSample(sat, 4) * 8.0f;
        const float lGain = hslSample(h, 2) * hslSample(sat, 5) * 4.0f;
        const float shift = (hslSample(h, 0) - 0.5f) * 0.5f;
        // Wraps the hue round the circle: 0.9 with a shift of 0.25 comes out as 0.15.
        const float h2 = fractf(h + shift + 1.0f);
        const float s2 = clampf(sat * sGain, 0.0f, 1.0f);
        const float l2 = clampf(l * lGain, 0.0f, 1.0f);
        V3 rgb;
        if (s2 <= 1e-6f) {
            rgb = {l2, l2, l2};
        } else {
            const float q = l2 < 0.5f ? l2 * (1.0f + s2) : l2 + s2 - l2 * s2;
            const float p = 2.0f * l2 - q;
            rgb = {hue2rgb(p, q, h2 + 1.0f / 3.0f), hue2rgb(p, q, h2), hue2rgb(p, q, h2 - 1.0f / 3.0f)};
        }
        return add3(clamp3(rgb, 0.0f, 1.0f), over);
    }

    float curveAt(float x) const { return develop::sampleTable(s.curve, x, 0); }

    // Treats the complements of RGB as ink amounts and multiplies the light each layer lets
    // through. Black is added on top, without reducing the other three inks. Input above 1 is
    // clipped, so highlights kept by earlier looks end here.
    V3 cmykCompose(const V3& e) const {
        const V3 e1 = clamp3(e, 0.0f, 1.0f);
        const float c0 = 1.0f - e1.r, m0 = 1.0f - e1.g, y0 = 1.0f - e1.b;
        const float kin = minf(minf(c0, m0), y0);
        // Black starts once the ink common to all three passes uKStart. With a start of 0.5, a
        // maximum of 0.8 and a gamma of 1, a common ink of 0.75 gives k = 0.4.
        const float k = u.uKMax * std::pow(clampf((kin - u.uKStart) / maxf(1.0f - u.uKStart, 0.001f), 0.0f, 1.0f),
                                           maxf(u.uKGamma, 0.05f));
        auto layer = [](const V3& ink, float t) {
            return V3{mixf(1.0f, ink.r, t), mixf(1.0f, ink.g, t), mixf(1.0f, ink.b, t)};
        };
        const V3 tC = layer(V3{0.004f, 0.620f, 0.859f}, c0);
        const V3 tM = layer(V3{0.925f, 0.060f, 0.549f}, m0);
        const V3 tY = layer(V3{1.000f, 0.929f, 0.004f}, 0.9f * y0);
        const V3 tK = layer(V3{0.500f, 0.500f, 0.505f}, k);
        // Values 1 to 4 show one layer alone, 5 the first two multiplied, 6 the first three;
        // anything else falls through to the full product.
        const float d = u.uCMYKDebug;
        if (d > 0.5f) {
            if (d < 1.5f) return tC;
            if (d < 2.5f) return tM;
            if (d < 3.5f) return tY;
            if (d < 4.5f) return tK;
            if (d < 5.5f) return mul3(tC, tM);
            if (d < 6.5f) return mul3(mul3(tC, tM), tY);
        }
        return mul3(mul3(mul3(tC, tM), tY), tK);
    }

    V3 applyLUT(const V3& e) const {
        const float N = u.uLUTSize;
        const float d = u.uLUTDomain;
        V3 inX;
        // The domain value is tested in half steps, so 3 lands here, 2 and 1 in the branch below,
        // and 0 uses the encoded colour directly. This is the one domain whose input is not
        // clipped at 1 before conversion. The linear and logarithmic parts meet at 0.0078125,
        // where both give about 0.155.
        if (d > 2.5f) {
            for (int i = 0; i < 3; ++i) {
                const float lin = std::pow(maxf(e[i], 0.0f), 2.2f);
                const float code = lin < 0.0078125f ? 10.5402377416545f * lin + 0.0729055341958355f
                                                    : (std::log2(maxf(lin, 1e-10f)) + 9.72f) / 17.52f;
                inX[i] = clampf(code, 0.0f, 1.0f);
            }
        } else {
            inX = clamp3(e, 0.0f, 1.0f);
            if (d > 1.5f) {
                for (int i = 0; i < 3; ++i) {
                    const float lin = std::pow(inX[i], 2.2f);
                    inX[i] = clampf((685.0f + 300.0f * std::log10(maxf(lin, 1e-5f))) / 1023.0f, 0.0f, 1.0f);
                }
            } else if (d > 0.5f) {
                for (int i = 0; i < 3; ++i) inX[i] = std::pow(inX[i], 2.2f);
            }
        }

        // Lattice cell and fractions.
        float i0[3], i1[3], f[3];
        // With N = 33, an input of 0.51 gives x = 16.32, so nodes 16 and 17 with fraction 0.32. An
        // input of 1 gives node 32 for both ends, since i1 is held at N − 1.
        for (int i = 0; i < 3; ++i) {
            const float x = inX[i] * (N - 1.0f);
            i0[i] = std::floor(x);
            i1[i] = minf(i0[i] + 1.0f, N - 1.0f);
            f[i] = x - i0[i];
        }
        auto node = [&](int R, int G, int B) {
            const float* p = develop::lutNode(s, R ? i1[0] : i0[0], G ? i1[1] : i0[1], B ? i1[2] : i0[2], N);
            return V3{p[0], p[1], p[2]};
        };
        const V3 c000 = node(0, 0, 0), c111 = node(1, 1, 1);
        const float fr = f[0], fg = f[1], fb = f[2];
        V3 y;
        auto sum = [&](const V3& a, const V3& tr, const V3& tg, const V3& tb) {
            V3 out;
            for (int i = 0; i < 3; ++i) out[i] = a[i] + tr[i] * fr + tg[i] * fg + tb[i] * fb;
            return out;
        };
        auto sub = [](const V3& a, const V3& b) { return V3{a.r - b.r, a.g - b.g, a.b - b.b}; };
        // Tetrahedral interpolation: the order of the three fractions picks a path from c000 to
        // c111 that steps along the axis with the largest fraction first. With fr = 0.6, fg = 0.3,
        // fb = 0.1 the path is c000, c100, c110, c111 with weights 0.4, 0.3, 0.2, 0.1. Each term
        // must stay paired with its own axis.
        if (fr > fg) {
            if (fg > fb) {
                const V3 c100 = node(1, 0, 0), c110 = node(1, 1, 0);
                y = sum(c000, sub(c100, c000), sub(c110, c100), sub(c111, c110));
            } else if (fr > fb) {
                const V3 c100 = node(1, 0, 0), c101 = node(1, 0, 1);
                y = sum(c000, sub(c100, c000), sub(c111, c101), sub(c101, c100));
            } else {
                const V3 c001 = node(0, 0, 1), c101 = node(1, 0, 1);
                y = sum(c000, sub(c101, c001), sub(c111, c101), sub(c001, c000));
            }
        } else {
            if (fb > fg) {
                const V3 c001 = node(0, 0, 1), c011 = node(0, 1, 1);
                y = sum(c000, sub(c111, c011), sub(c011, c001), sub(c001, c000));
            } else if (fb > fr) {
                const V3 c010 = node(0, 1, 0), c011 = node(0, 1, 1);
                y = sum(c000, sub(c111, c011), sub(c010, c000), sub(c011, c010));
            } else {
                const V3 c010 = node(0, 1, 0), c110 = node(1, 1, 0);
                y = sum(c000, sub(c110, c010), sub(c010, c000), sub(c111, c110));
            }
        }

        // Domain 3 returns the table's values clamped but not converted back, whereas 2 and 1 undo
        // their input conversion. Domain 0 returns them unclamped.
        if (d > 2.5f) return clamp3(y, 0.0f, 1.0f);
        if (d > 1.5f) {
            return map3(y, [](float v) {
                const float lin = std::pow(10.0f, (clampf(v, 0.0f, 1.0f) * 1023.0f - 685.0f) / 300.0f);
                return std::pow(clampf(lin, 0.0f, 1.0f), 1.0f / 2.2f);
            });
        }
        if (d > 0.5f) return map3(y, [](float v) { return std::pow(clampf(v, 0.0f, 1.0f), 1.0f / 2.2f); });
        return y;
    }

    // Runs the looks in a fixed order on an encoded colour. The markers are taken once, from the
    // incoming colour, and channels at or above 1 then skip the looks up to the final clamp. The
    // curve has a slightly higher threshold, so that a channel at exactly 1.0 still follows the
    // curve's end point.
    V3 encodedLooks(V3 enc, float px, float py, float printLayer) const {
        V3 pass, passCurve;
        for (int i = 0; i < 3; ++i) {
            pass[i] = stepf(1.0f, enc[i]);
            passCurve[i] = stepf(1.0001f, enc[i]);
        }
        // Reads enc as it stands at the call, so a marked channel carries its current value
        // forward while the others take the computed one.
        auto keepPassed = [&](const V3& computed, const V3& marker) {
            V3 out;
            for (int i = 0; i < 3; ++i) out[i] = marker[i] > 0.5f ? enc[i] : computed[i];
            return out;
        };

        if (u.uVibrance < -0.001f) {
            const V3 x = clamp3(enc, 0.0f, 1.0f);
            const V3 lin = srgbDecodePlain(x);
            const float lumL = dot3(lin, kLum);
            const float W = maxf(u.uDesatWhiteMax, 0.001f);
            // Desaturation grows with brightness relative to uDesatWhiteMax: none up to a ratio of
            // 0.40, full from 0.80. At uVibrance = −1 and full weight the colour becomes its own
            // grey.
            const float w = smoothstepf(0.40f, 0.80f, lumL / W);
            const V3 dw = add3(srgbEncodePlain(max3(mixs(lumL, lin, 1.0f + u.uVibrance * w), 0.0f)), over3(enc));
            enc = keepPassed(dw, pass);
        }
        if (u.uCWOn > 0.5f) enc = keepPassed(colorWheels(enc), pass);
        if (u.uHSLOn > 0.5f) enc = keepPassed(hslCurves(enc), pass);
        if (u.uCurveOn > 0.5f) {
            const V3 e2 = clamp3(enc, 0.0f, 1.0f);
            V3 y2 = map3(e2, [&](float v) { return curveAt(v * 1023.0f + 0.5f); });
            const V3 over = over3(enc);
            if (over.r + over.g + over.b > 0.0f) {
                const float yTop = curveAt(1023.5f);
                const float yPrev = curveAt((1.0f - 1.0f / 64.0f) * 1023.0f + 0.5f);
                // Extends the curve past 1 in a straight line, using the slope over its last 1/64.
                // It matters for channels that an earlier look raised above 1, as these carry no
                // marker.
                for (int i = 0; i < 3; ++i) y2[i] += over[i] * (yTop - yPrev) * 64.0f;
            }
            enc = keepPassed(y2, passCurve);
        }
        // A soft-light blend with printLayer as the upper layer; a negative value means off. At
        // 0.5 the colour is unchanged, at 0 it becomes a². The two forms of D meet at a = 0.25,
        // where both give 0.5.
        if (printLayer >= 0.0f) {
            const float b = printLayer;
            V3 blended;
            for (int i = 0; i < 3; ++i) {
                const float a = clampf(enc[i], 0.0f, 1.0f);
                const float dark = a - (1.0f - 2.0f * b) * a * (1.0f - a);
                const float D = a < 0.25f ? ((16.0f * a - 12.0f) * a + 4.0f) * a : std::sqrt(a);
                const float light = a + (2.0f * b - 1.0f) * (D - a);
                blended[i] = b <= 0.5f ? dark : light;
            }
            enc = keepPassed(add3(blended, over3(enc)), pass);
        }
        // Unmarked channels are clipped here, so only marked ones go on above 1.
        enc = keepPassed(clamp3(enc, 0.0f, 1.0f), pass);
        if (u.uCMYK > 0.5f) enc = cmykCompose(enc);
        if (u.uHasLUT > 0.5f) enc = applyLUT(enc);
        if (u.uGrain > 0.001f) {
            const float gx = u.uGrainIX[0] * px + u.uGrainIX[1] * py + u.uGrainIX[2];
            const float gy = u.uGrainIY[0] * px + u.uGrainIY[1] * py + u.uGrainIY[2];
            // Pixels in the same 1.5-unit cell share one noise value, which gives the grain its
            // size.
            const float cx = std::floor(gx / 1.5f);
            const float cy = std::floor(gy / 1.5f);
            const float arg = cx * 12.9898f + cy * 78.233f;
            const float sine = static_cast<float>(std::sin(static_cast<double>(arg)));
            // The large multiplier magnifies tiny differences in the sine, so a change in its
            // precision gives different grain.
            const float n = fractf(sine * 43758.5453f) - 0.5f;
            const float lg = clampf(dot3(clamp3(enc, 0.0f, 1.0f), kLum), 0.0f, 1.0f);
            // Grain is strongest in the midtones: the weight is 1.0 at lg = 0.5 and 0.15 at black
            // and white. The sum below is not clamped, so it may leave 0..1.
            const float wG = 4.0f * lg * (1.0f - lg) * 0.85f + 0.15f;
            const float amount = n * u.uGrain * 0.22f * wG;
            for (int i = 0; i < 3; ++i) enc[i] += amount;
        }
        return enc;
    }
};

}  // namespace

// Develops one pixel: tone and colour stages in linear light, then highlight compression, then
// encoding and the looks. The stages are not interchangeable, because later ones measure the
// colour left by earlier ones.
std::array<float, 4> developReferencePixel(const DevelopShader& s, float px, float py) {
    const DevelopUniforms& u = s.uniforms;
    const Looks looks{s, u};

    float src[3];
    develop::sampleSource(s, px, py, src);
    V3 c = max3(V3{src[0], src[1], src[2]}, 0.0f);

    // White balance and exposure.
    const V3 cw = mul3(c, V3{u.uWB[0], u.uWB[1], u.uWB[2]});
    const float g = std::exp2(u.uExposure);
    // Luminance after white balance but before exposure. With cw it is the baseline from which the
    // highlight stages work out how far a pixel was brightened.
    const float srcLum = dot3(cw, kLum);
    c = mul3(cw, g);

    // Shadows.
    {
        // Negative exposure narrows the shadow range along with the image (g = 0.5 gives 0.15),
        // but positive exposure does not widen it beyond 0.30.
        const float sw = 0.30f * minf(g, 1.0f);
        const float l = dot3(c, kLum);
        const float ms = 1.0f - smoothstepf(0.0f, sw, l);
        c = max3(mul3(c, 1.0f + u.uShadows * 1.10f * ms), 0.0f);
    }
    // Contrast about 0.18.
    {
        // The contrast exponent is 2 to the setting, so a setting of 1 turns 0.36 into 0.18 × 2² =
        // 0.72, while 0.18 stays put. Dark tones use the per-channel result. Brighter ones blend
        // towards lc, which scales all channels alike and so keeps their ratios.
        const float k = std::exp2(u.uContrast);
        const V3 pc = map3(c, [k](float v) { return 0.18f * std::pow(maxf(v / 0.18f, 1e-5f), k); });
        const float Lc = dot3(max3(c, 0.0f), kLum);
        const V3 lc = mul3(c, 0.18f * std::pow(maxf(Lc / 0.18f, 1e-5f), k) / maxf(Lc, 1e-6f));
        const float t = smoothstepf(0.45f, 1.0f, Lc);
        for (int i = 0; i < 3; ++i) c[i] = mixf(pc[i], lc[i], t);
    }
    // Saturation, smart saturation.
    {
        const float lum = dot3(c, kLum);
        // A factor above 1 can push channels below zero, which is why later luminance readings
        // floor the colour first.
        c = mixs(lum, c, 1.0f + u.uSaturation);
    }
    {
        const float lum = dot3(max3(c, 0.0f), kLum);
        const float wHi = 1.0f - smoothstepf(0.70f, 0.98f, lum);
        c = mixs(lum, c, 1.0f + u.uSatSmart * wHi);
    }
    // Lab saturation.
    if (std::fabs(u.uSatLab) > 0.001f) {
        const V3 cl = max3(c, 0.0f);
        const float X = dot3(cl, V3{0.4124564f, 0.3575761f, 0.1804375f}) / 0.95047f;
        const float Y = dot3(cl, V3{0.2126729f, 0.7151522f, 0.0721750f});
        const float Z = dot3(cl, V3{0.0193339f, 0.1191920f, 0.9503041f}) / 1.08883f;
        auto f = [](float t) { return t >= 0.008856f ? std::pow(t, 1.0f / 3.0f) : 7.787f * t + 16.0f / 116.0f; };
        const float fX = f(X), fY = f(Y), fZ = f(Z);
        const float Ls = clampf((116.0f * fY - 16.0f) / 100.0f, 0.0f, 1.0f);
        const float wL = 1.0f - smoothstepf(0.45f, 0.95f, Ls);
        const float sLab = 1.0f + u.uSatLab * wL;
        // Scaling the distances from fY changes colour but leaves fY, and so the lightness, alone.
        // A neutral has fX = fY = fZ and stays neutral.
        const float fX2 = fY + (fX - fY) * sLab;
        const float fZ2 = fY + (fZ - fY) * sLab;
        auto inv = [](float t) {
            const float t3 = t * t * t;
            return t3 >= 0.008856f ? t3 : (t - 16.0f / 116.0f) / 7.787f;
        };
        const float X2 = inv(fX2) * 0.95047f, Y2 = inv(fY), Z2 = inv(fZ2) * 1.08883f;
        c = max3(V3{3.2404542f * X2 - 1.5371385f * Y2 - 0.4985314f * Z2,
                    -0.9692660f * X2 + 1.8760108f * Y2 + 0.0415560f * Z2,
                    0.0556434f * X2 - 0.2040259f * Y2 + 1.0572252f * Z2},
                 0.0f);
    }
    // Density, smart density.
    {
        const float lum = dot3(max3(c, 0.0f), kLum);
        const float wDark = 1.0f - smoothstepf(0.45f, 0.95f, lum);
        c = mixs(lum, c, 1.0f + u.uDensity * wDark);
    }
    {
        const float lum = dot3(max3(c, 0.0f), kLum);
        const float wDark = 1.0f - smoothstepf(0.45f, 0.95f, lum);
        const float mx = maxf(maxf(c.r, c.g), c.b);
        const float mn = minf(minf(c.r, c.g), c.b);
        const float chroma = clampf((mx - mn) / maxf(mx, 1e-4f), 0.0f, 1.0f);
        // When raising density, strongly coloured pixels are held back: full effect up to a chroma
        // of 0.45, none from 0.95. Lowering it ignores chroma.
        const float wHead = u.uDensitySmart > 0.0f ? smoothstepf(0.05f, 0.55f, 1.0f - chroma) : 1.0f;
        c = mixs(lum, c, 1.0f + u.uDensitySmart * wDark * wHead);
    }

    const bool hasMask = u.uHasMask > 0.5f;
    const float mask = hasMask ? develop::samplePlane(s.mask, px, py) : 0.0f;

    // Preserve highlights.
    if (u.uPreserveHighlights > 0.5f) {
        c = max3(c, 0.0f);
        const float L = dot3(c, kLum);
        const float G = L / maxf(srcLum, 1e-6f);
        if (G > 1.0f && L > 1e-6f) {
            float base = L;
            // The mask replaces the pixel's own luminance as the base, limited to between a
            // quarter and four times L so a mismatched mask cannot run away.
            if (hasMask) base = clampf(maxf(mask, 1e-5f) * G, 0.25f * L, 4.0f * L);
            // Compresses the base, restores the pixel's ratio to it, then compresses again,
            // because that ratio can lift the result back over the knee.
            const float outL = preserveCurve(preserveCurve(base, G) * (L / maxf(base, 1e-6f)), G);
            c = mul3(c, outL / L);
        }
    }
    // Preserve colours.
    if (u.uPreserveColors > 0.5f) {
        const V3 cc = max3(c, 0.0f);
        V3 G3, base3 = cc;
        // Gain is measured per channel and floored at 1. A channel going from 0.8 to 1.6 has a
        // gain of 2 and bends from about 1.12, independently of the others.
        for (int i = 0; i < 3; ++i) G3[i] = maxf(cc[i] / maxf(cw[i], 1e-6f), 1.0f);
        const float L2 = dot3(cc, kLum);
        if (hasMask && L2 > 1e-6f) {
            const float Gl = maxf(L2 / maxf(srcLum, 1e-6f), 1.0f);
            const float B = clampf(maxf(mask, 1e-5f) * Gl, 0.25f * L2, 4.0f * L2);
            for (int i = 0; i < 3; ++i) base3[i] = clampf(cc[i] * (B / L2), 0.25f * cc[i], 4.0f * cc[i]);
        }
        for (int i = 0; i < 3; ++i) {
            const float inner = preserveCurve(base3[i], G3[i]);
            c[i] = preserveCurve(inner * (cc[i] / maxf(base3[i], 1e-6f)), G3[i]);
        }
    }
    // Print layer.
    float printLayer = -1.0f;
    if (u.uPrintSim > 0.5f) {
        const float Y = dot3(max3(c, 0.0f), kLum);
        const float fY = Y > 0.008856f ? std::pow(Y, 1.0f / 3.0f) : 7.787f * Y + 16.0f / 116.0f;
        const float Ls = clampf((116.0f * fY - 16.0f) / 100.0f, 0.0f, 1.0f);
        // Places lightness between uPrintL0 and uPrintL1: 0.5 between 0.2 and 0.8 gives 0.5, the
        // neutral point of the blend. The floor on the width avoids dividing by zero.
        printLayer = clampf((Ls - u.uPrintL0) / maxf(u.uPrintL1 - u.uPrintL0, 0.001f), 0.0f, 1.0f);
    }

    V3 out;
    if (u.uOutputLinear > 0.5f) {
        // Linear output still runs the looks on encoded values, but skips the headroom shoulder
        // and cap, then decodes again.
        out = max3(srgbDecodeOpen(looks.encodedLooks(srgbEncodeOpen(max3(c, 0.0f)), px, py, printLayer)), 0.0f);
    } else {
        out = looks.encodedLooks(looks.srgbEncode(c), px, py, printLayer);
    }
    return {out.r, out.g, out.b, 1.0f};
}

void developReferenceRows(const DevelopShader& shader, const DevelopTarget& target, int rowBegin,
                          int rowEnd) {
    for (int y = rowBegin; y < rowEnd; ++y) {
        auto* row = reinterpret_cast<std::uint16_t*>(reinterpret_cast<std::uint8_t*>(target.pixels) +
                                                     static_cast<std::size_t>(y) * target.rowBytes);
        for (int x = 0; x < target.width; ++x) {
            // Samples at pixel centres. The origin shifts the effect coordinates only; the row
            // address stays relative to the target.
            const auto px = developReferencePixel(shader, float(target.originX + x) + 0.5f,
                                                  float(target.originY + y) + 0.5f);
            for (int c = 0; c < 4; ++c) row[x * 4 + c] = floatToHalfNearestEven(px[c]);
        }
    }
}

}  // namespace vt
