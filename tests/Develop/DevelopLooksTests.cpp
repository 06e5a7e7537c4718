// SPDX-License-Identifier: GPL-3.0-or-later
// The encoded looks (wheels, HSL, tone curve, CMYK, LUT, grain) against pixels computed here.
// Inputs are given as the encoded values the looks see; the source holds their decode. They
// stay inside 0.01..0.92, where the output transfer is plain sRGB (no shadow floor, no shoulder).
#include "DevelopTestSupport.h"
#include "Platform/Defaults/UserDefaults.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vt::test {
namespace {

// Decoding here cancels the kernel's output encode, so tests can compare against the encoded
// values directly. The upper limit of 0.92 stays just under the encoded shoulder start,
// srgbEncode(0.85) ≈ 0.931.
TextureRef encodedRow(const std::vector<Rgb>& encoded) {
    std::vector<Rgb> linear;
    for (const Rgb& e : encoded) linear.push_back({srgbDecode(e[0]), srgbDecode(e[1]), srgbDecode(e[2])});
    return sourceRow(linear);
}

// Checks the three colour channels only; alpha is left out.
void expectNear(const Developed& d, int x, const Rgb& expected, const std::string& what) {
    const auto got = d.at(x);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], expected[c], halfStep(expected[c])) << what << " pixel " << x << " channel " << c;
}

// Entry i holds curve(i / 1023), so the first and last entries are exactly the curve at 0 and 1.
// All three colour channels get the same curve.
TextureRef curveTexture(const std::function<double(double)>& curve) {
    return makeTexture(1024, 1, PixelFormat::rgba16f, [&](int i, int) {
        const float v = float(curve(i / 1023.0));
        return std::array<float, 4>{v, v, v, 1.0f};
    });
}

// An N×N×N atlas whose node (r, g, b) holds node(r, g, b).
TextureRef lutAtlas(int n, const std::function<Rgb(int, int, int)>& node) {
    // The n blue slices lie side by side, each n × n with red along x and green along y. For n =
    // 33, texel (70, 5) is red 70 % 33 = 4, green 5, blue 70 / 33 = 2.
    return makeTexture(n * n, n, PixelFormat::rgba16f, [&](int x, int y) {
        const Rgb v = node(x % n, y, x / n);
        return std::array<float, 4>{float(v[0]), float(v[1]), float(v[2]), 1.0f};
    });
}

// The tests below use domain 0 as sRGB, 2 as log and 3 as ACEScct. The size must match the atlas,
// since it cannot be told from the node values.
PBAdjustValues withLUT(const TextureRef& atlas, int n, int domain) {
    PBAdjustValues v;
    v.lutImage = atlas;
    v.lutSize = n;
    v.lutDomain = domain;
    return v;
}

TEST(DevelopLooks, ToneCurveAppliesInSDRButNotToEDRHeadroom) {
    const std::vector<Rgb> encoded = {{0.1, 0.5, 0.9}, {0.25, 0.75, 0.02}};
    PBAdjustValues v;
    v.curveOn = true;
    v.curveLUT = curveTexture([](double x) { return x; });
    const Developed same = developImage(encodedRow(encoded), v);
    for (int i = 0; i < 2; ++i) expectNear(same, i, encoded[i], "identity curve");

    v.curveLUT = curveTexture([](double x) { return 1 - x; });
    const Developed inverted = developImage(encodedRow(encoded), v);
    for (int i = 0; i < 2; ++i)
        expectNear(inverted, i, {1 - encoded[i][0], 1 - encoded[i][1], 1 - encoded[i][2]}, "inverted curve");

    // Clipped SDR white still goes through the curve; EDR headroom above 1.0001 does not.
    const Developed white = developImage(sourceRow({grey(2.0)}), v);
    // Linear 2.0 clips to 1.0 and the inverted curve, still set in v, takes that to 0. A skipped
    // curve would leave 1.0.
    EXPECT_LT(white.at(0)[0], 1e-3f);
    const double edr = 1.0002;
    // 1.0002 lies just past the limit. If the inverted curve ran on it, the result would be near 0
    // instead of unchanged.
    const Developed headroom = developImage(sourceRow({grey(srgbDecode(edr))}), v, DevelopOptions().headroom(2.0f));
    expectNear(headroom, 0, grey(edr), "EDR");
}

TEST(DevelopLooks, LUTWithIdentityNodesReturnsItsInput) {
    const std::vector<Rgb> encoded = {{0.1, 0.5, 0.9}, {0.3, 0.3, 0.7}, {0.9, 0.2, 0.6}, {0.01, 0.92, 0.45}};
    // With 2 nodes per axis every input is interpolated across the whole cube; with 33 the cell
    // lookup and the slice offsets in the atlas matter too.
    for (int n : {2, 33}) {
        const TextureRef atlas = lutAtlas(n, [n](int r, int g, int b) {
            return Rgb{r / double(n - 1), g / double(n - 1), b / double(n - 1)};
        });
        for (int domain : {0, 1}) {
            const Developed d = developImage(encodedRow(encoded), withLUT(atlas, n, domain));
            for (int i = 0; i < int(encoded.size()); ++i)
                expectNear(d, i, encoded[i], "N " + std::to_string(n) + " domain " + std::to_string(domain));
        }
        // The log domain only keeps what lies inside its range.
        const std::vector<Rgb> mids = {{0.2, 0.5, 0.9}, {0.35, 0.6, 0.25}};
        // Getting the input back means the log encode is undone after the cube. The ACEScct test
        // below differs: there the expected pixel is the code value itself.
        const Developed log = developImage(encodedRow(mids), withLUT(atlas, n, 2));
        for (int i = 0; i < 2; ++i) expectNear(log, i, mids[i], "log domain");
    }
}

TEST(DevelopLooks, ACEScctDomainTakesEDRValuesIntoTheCube) {
    const int n = 33;
    const TextureRef atlas = lutAtlas(n, [n](int r, int g, int b) {
        return Rgb{r / double(n - 1), g / double(n - 1), b / double(n - 1)};
    });
    // An encoded 2.0 (headroom 16) is not clamped before the log encode.
    const Developed d = developImage(sourceRow({grey(srgbDecode(2.0))}), withLUT(atlas, n, 3), DevelopOptions().headroom(16.0f));
    // The encoded value is taken to linear with a plain 2.2 power, not the sRGB curve: (2.2 +
    // 9.72) / 17.52 ≈ 0.680. An input clamped to 1.0 would give 9.72 / 17.52 ≈ 0.555.
    const double code = (std::log2(std::pow(2.0, 2.2)) + 9.72) / 17.52;
    expectNear(d, 0, grey(code), "ACEScct");
}

TEST(DevelopLooks, TetrahedralInterpolationFollowsTheOrderOfTheFractions) {
    // Two-point lattice: R is set only at the far corner (gives the smallest fraction), G at
    // every corner but the origin (the largest), B follows r.
    const TextureRef atlas = lutAtlas(2, [](int r, int g, int b) {
        // The interpolation walks from the origin to the far corner, taking the axis with the
        // largest fraction first. G changes on the first step and so returns the maximum; R
        // changes on the last and returns the minimum. For {0.7, 0.4, 0.1} the result is {0.1,
        // 0.7, 0.7}, where trilinear blending would give R = 0.028.
        return Rgb{double(r && g && b), double(r || g || b), double(r)};
    });
    // The first six inputs cover the six orderings of three fractions, one tetrahedron each. The
    // last four have ties, where neighbouring tetrahedra must agree.
    const std::vector<Rgb> encoded = {{0.7, 0.4, 0.1}, {0.7, 0.1, 0.4}, {0.4, 0.1, 0.7}, {0.1, 0.4, 0.7},
                                      {0.1, 0.7, 0.4}, {0.4, 0.7, 0.1}, {0.5, 0.5, 0.2}, {0.2, 0.5, 0.5},
                                      {0.5, 0.2, 0.5}, {0.3, 0.3, 0.3}};
    const Developed d = developImage(encodedRow(encoded), withLUT(atlas, 2, 0));
    for (int i = 0; i < int(encoded.size()); ++i) {
        const Rgb& e = encoded[i];
        expectNear(d, i, {std::min({e[0], e[1], e[2]}), std::max({e[0], e[1], e[2]}), e[0]}, "tetrahedral");
    }
    // The sRGB domain does not clamp what the cube returns.
    const TextureRef bright = lutAtlas(2, [](int, int, int) { return Rgb{1.5, 1.5, 1.5}; });
    expectNear(developImage(encodedRow({{0.3, 0.6, 0.9}}), withLUT(bright, 2, 0)), 0, grey(1.5), "unclamped");
}

TEST(DevelopLooks, CMYKDebugModesShowEachPlateAndProduct) {
    const Rgb e{0.8, 0.5, 0.2};
    const double c0 = 0.2, m0 = 0.5, y0 = 0.8;
    // Transmission of one ink at coverage t: 0 is bare paper (1, 1, 1), 1 is the full ink colour.
    // Overprinted plates multiply.
    auto layer = [](const Rgb& ink, double t) {
        return Rgb{1 + (ink[0] - 1) * t, 1 + (ink[1] - 1) * t, 1 + (ink[2] - 1) * t};
    };
    auto times = [](const Rgb& a, const Rgb& b) { return Rgb{a[0] * b[0], a[1] * b[1], a[2] * b[2]}; };
    const Rgb tC = layer({0.004, 0.620, 0.859}, c0);
    const Rgb tM = layer({0.925, 0.060, 0.549}, m0);
    // Yellow prints at nine tenths of its coverage: 0.9 · 0.8 = 0.72.
    const Rgb tY = layer({1.000, 0.929, 0.004}, 0.9 * y0);
    // Black takes the smallest of the three coverages, here 0.2, and comes on top: cyan, magenta
    // and yellow are not reduced in exchange.
    const Rgb tK = layer({0.500, 0.500, 0.505}, std::min({c0, m0, y0}));  // start 0, gamma 1, max 1
    const Rgb all = times(times(times(tC, tM), tY), tK);
    // Indexed by debug mode, so the order is fixed. Modes 7 and 8 give the full print, the same as
    // mode 0.
    const Rgb expected[] = {all, tC, tM, tY, tK, times(tC, tM), times(times(tC, tM), tY), all, all};
    for (int mode = 0; mode <= 8; ++mode) {
        PBAdjustValues v;
        v.cmykSimulation = true;
        v.cmykDebug = mode;
        expectNear(developImage(encodedRow({e}), v), 0, expected[mode], "debug " + std::to_string(mode));
    }

    // The black plate follows the user's black generation.
    auto& defaults = platform::UserDefaults::standard();
    defaults.set("RawCMYKBlackStart", 0.1);
    defaults.set("RawCMYKBlackGamma", 2.0);
    defaults.set("RawCMYKBlackMax", 0.8);
    PBAdjustValues v;
    v.cmykSimulation = true;
    v.cmykDebug = 4;
    // Coverage 0.2 is rescaled from the start point, shaped by gamma, then scaled by the maximum:
    // 0.8 · (0.1 / 0.9)² ≈ 0.0099.
    const double k = 0.8 * std::pow((0.2 - 0.1) / 0.9, 2.0);
    expectNear(developImage(encodedRow({e}), v), 0, layer({0.500, 0.500, 0.505}, k), "shaped black");
    // These defaults outlive the test. Left set, they would change the black plate of later CMYK
    // develops, including the mode loop above, which counts on start 0, gamma 1 and maximum 1.
    for (const char* key : {"RawCMYKBlackStart", "RawCMYKBlackGamma", "RawCMYKBlackMax"}) defaults.remove(key);
}

TEST(DevelopLooks, ColourWheelsShiftZonesAndHoldLinearLuminance) {
    const std::vector<Rgb> encoded = {grey(0.1), grey(0.5), {0.6, 0.4, 0.2}};
    PBAdjustValues v;
    v.wheels.luma[3] = 1.0f;  // Global: +0.25 everywhere
    Developed d = developImage(encodedRow(encoded), v);
    expectNear(d, 0, grey(0.35), "global luma");
    expectNear(d, 1, grey(0.75), "global luma");

    v = {};
    v.wheels.luma[0] = -0.4f;  // Dark: only below 2·0.12 − 0.06
    d = developImage(encodedRow(encoded), v);
    // The shift is −0.4 · 0.25 = −0.1, which takes 0.1 exactly to zero. The zone ends at 0.18, so
    // 0.5 keeps its value.
    expectNear(d, 0, grey(0.0), "dark luma");
    expectNear(d, 1, grey(0.5), "dark luma leaves mid-tones");

    v = {};
    v.wheels.sat[3] = 0.0f;  // master saturation 0: grey of the same linear luminance
    d = developImage(encodedRow(encoded), v);
    const Rgb& c = encoded[2];
    // The luminance is taken on decoded values and the grey encoded again; weighting the encoded
    // channels directly would give a different grey.
    expectNear(d, 2, grey(srgbEncode(luminance({srgbDecode(c[0]), srgbDecode(c[1]), srgbDecode(c[2])}))), "master sat");
}

TEST(DevelopLooks, HSLCurvesRotateHueAndNeutralCurvesKeepColour) {
    // Row 0 carries the hue curve and the other five rows stay at 0.5, the neutral value, so only
    // hue can move.
    auto table = [](double hueRow) {
        return makeTexture(1024, 6, PixelFormat::rgba16f, [hueRow](int, int row) {
            const float v = row == 0 ? float(hueRow) : 0.5f;
            return std::array<float, 4>{v, v, v, 1.0f};
        });
    };
    const std::vector<Rgb> encoded = {{0.9, 0.1, 0.1}, {0.2, 0.6, 0.4}};
    PBAdjustValues v;
    v.hslOn = true;
    v.hslLUT = table(0.5);
    Developed d = developImage(encodedRow(encoded), v);
    for (int i = 0; i < 2; ++i) expectNear(d, i, encoded[i], "neutral HSL");

    v.hslLUT = table(1.0);  // +90° everywhere: red (h 0, s 0.8, l 0.5) turns to h 0.25
    d = developImage(encodedRow(encoded), v);
    // Saturation and lightness hold, so the extremes stay 0.9 and 0.1. Hue 0.25 is halfway from
    // yellow to green: green is the maximum, blue the minimum, and red sits midway at 0.5.
    expectNear(d, 0, {0.5, 0.9, 0.1}, "hue rotation");
}

TEST(DevelopLooks, GrainIsMonochromeAndLivesOnImageCells) {
    const int w = 24, h = 6;
    const double e = 0.46;
    const TextureRef source = makeTexture(w, h, PixelFormat::rgba32f, [&](int, int) {
        const float l = float(srgbDecode(e));
        return std::array<float, 4>{l, l, l, 1.0f};
    });
    const Developed plain = developImage(source, PBAdjustValues{});
    PBAdjustValues v;
    v.values[11] = 100;
    const Developed grain = developImage(source, v);
    int differing = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Grain cells are 1.5 pixels wide and looked up from pixel centres, so columns 0, 1, 2
            // and 3 fall in cells 0, 1, 1 and 2.
            const float cx = std::floor((x + 0.5f) / 1.5f), cy = std::floor((y + 0.5f) / 1.5f);
            // Keep the mix of float and double as it is. The next line multiplies by about 43758,
            // so one float rounding step near 1 already moves the noise by about 0.003.
            const float s = float(std::sin(double(cx * 12.9898f + cy * 78.233f)));
            const float t = s * 43758.5453f;
            const double n = (t - std::floor(t)) - 0.5;
            const double base = plain.at(x, y)[0];
            // The weight is 1 at mid grey and falls to 0.15 at black and white. With noise in
            // −0.5..0.5, full grain shifts a pixel by at most 0.11.
            const double wG = 4 * base * (1 - base) * 0.85 + 0.15;
            const auto got = grain.at(x, y);
            // Twice the usual tolerance, because both the plain base and the grained result have
            // been rounded to half floats.
            EXPECT_NEAR(got[0], base + n * 0.22 * wG, 2 * halfStep(base)) << x << "," << y;
            EXPECT_EQ(got[0], got[1]);
            EXPECT_EQ(got[0], got[2]);
            differing += got[0] != plain.at(x, y)[0];
        }
    }
    EXPECT_GT(differing, w * h / 2);

    // Below 0.001 (slider 0.05) there is no grain at all. Dark pixels, whose half steps are
    // fine enough to show the faintest grain above it.
    const TextureRef dark = makeTexture(w, h, PixelFormat::rgba32f, [](int, int) {
        return std::array<float, 4>{0.0015f, 0.0015f, 0.0015f, 1.0f};
    });
    const Developed darkPlain = developImage(dark, PBAdjustValues{});
    v.values[11] = 0.05f;
    EXPECT_EQ(developImage(dark, v).halves, darkPlain.halves);
    // Scaled from the formula above, 0.0011 shifts these pixels by at most about 2.6e−5, just over
    // the half float step of 1.5e−5 near their encoded 0.019. At 0.46 the step is 2.4e−4 and would
    // hide it.
    v.values[11] = 0.11f;
    EXPECT_NE(developImage(dark, v).halves, darkPlain.halves);
}

}  // namespace
}  // namespace vt::test
