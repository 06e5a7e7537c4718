// SPDX-License-Identifier: GPL-3.0-or-later
// The linear chain and the output transfer, each control alone, against pixels computed
// here from the formulas in double precision.
#include "DevelopTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vt::test {
namespace {

// The tolerance comes from the expected value, channel by channel, so bright pixels get a looser
// bound than dark ones. Alpha must be exactly 1.
void expectPixel(const Developed& d, int x, const Rgb& expected, const std::string& what) {
    const auto got = d.at(x);
    for (int c = 0; c < 3; ++c) {
        EXPECT_NEAR(got[c], expected[c], halfStep(expected[c])) << what << " pixel " << x << " channel " << c;
    }
    EXPECT_EQ(got[3], 1.0f) << what;
}

Rgb sdr(const Rgb& c) { return {sdrEncode(c[0]), sdrEncode(c[1]), sdrEncode(c[2])}; }
// t = 0 gives grey at lum, 1 gives c back and 2 doubles the distance from grey. Nothing is
// clamped: lum 0.12 and a channel of 0.05 at t = 2 give −0.02.
Rgb mixWith(double lum, const Rgb& c, double t) {
    return {lum + (c[0] - lum) * t, lum + (c[1] - lum) * t, lum + (c[2] - lum) * t};
}
// Needs e0 < e1, since equal edges divide by zero. The shadow rows use x = 0.1 over 0..0.3: t =
// 1/3, result 0.259, so +100 multiplies by 1 + 1.1 · 0.741 = 1.815.
double smoothstep(double e0, double e1, double x) {
    const double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

TEST(DevelopKernel, NeutralDevelopIsTheOutputEncodeOfTheSource) {
    // Order matters: the checks further down address 0.85 as pixel 7 and 1.15, 2.0 and 10.0 as
    // pixels 10 to 12. New inputs belong at the end.
    const std::vector<Rgb> inputs = {grey(0),    grey(0.001), grey(0.0031308), grey(0.01), grey(0.1),
                                     grey(0.18), grey(0.5),   grey(0.85),      grey(0.9),  grey(1.0),
                                     grey(1.15), grey(2.0),   grey(10.0),      {0.3, 0.1, 0.02},
                                     {0.05, 0.2, 0.6},        {1.3, 0.4, 0.1}, {4.0, 0.9, 0.02}};
    const TextureRef source = sourceRow(inputs);
    const Developed d = developImage(source, PBAdjustValues{});
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // The contrast stage floors shadows at 0.18 · 1e−5.
        Rgb floored = inputs[i];
        for (double& v : floored) v = std::max(v, 1.8e-6);
        expectPixel(d, int(i), sdr(floored), "neutral");
    }
    // 0.85 passes the shoulder unchanged; 1.15 and above land exactly on SDR white.
    EXPECT_NEAR(d.at(7)[0], srgbEncode(0.85), halfStep(0.8));
    for (int i : {10, 11, 12}) EXPECT_EQ(d.at(i)[0], 1.0f);

    // Preserving colours or highlights changes nothing that nothing pushed.
    PBAdjustValues preserving;
    preserving.preserveColors = true;
    const Developed p = developImage(source, preserving, DevelopOptions().highlights());
    // Compares the stored half floats bit for bit, with no tolerance, so even a rounding
    // difference between the two paths fails.
    EXPECT_EQ(p.halves, d.halves);
}

TEST(DevelopKernel, NeutralLinearOutputReturnsTheLinearSource) {
    // Every channel lies well above the 1.8e−6 shadow floor, so the source itself is the expected
    // result. Values up to 60 also show that linear output has neither shoulder nor cap.
    const std::vector<Rgb> inputs = {grey(0.001), grey(0.1), grey(0.5), grey(1.0), {2.0, 0.3, 0.05}, grey(10), grey(60)};
    const Developed d = developImage(sourceRow(inputs), PBAdjustValues{}, DevelopOptions().linear().highlights());
    for (std::size_t i = 0; i < inputs.size(); ++i) expectPixel(d, int(i), inputs[i], "linear");
}

TEST(DevelopKernel, EDRHeadroomMovesTheShoulderAndTheCap) {
    // With headroom 4 the knee scales from 0.85 to 0.85 · 4 = 3.4. The expected values use the
    // bare sRGB encode, because sdr() would already bring 2.0 down to white.
    const Developed d = developImage(sourceRow({grey(2.0), grey(3.4), grey(100)}), PBAdjustValues{}, DevelopOptions().headroom(4.0f));
    expectPixel(d, 0, grey(srgbEncode(2.0)), "below the knee");
    expectPixel(d, 1, grey(srgbEncode(3.4)), "at the knee");
    expectPixel(d, 2, grey(srgbEncode(4.0)), "at the ceiling");
}

// One slider moved on otherwise neutral values, with one input pixel. The stage must return linear
// light, since the loop applies sdr() to it; an encoded result would be encoded twice.
struct SliderCase {
    const char* name;
    int slider;
    float value;
    Rgb input;
    std::function<Rgb(const Rgb&)> stage;  // the linear result of that control alone
};

TEST(DevelopKernel, EachSliderAlone) {
    const Rgb dark{0.2, 0.1, 0.05};
    const Rgb warm{0.4, 0.2, 0.1};
    const Rgb bright{1.2, 0.95, 0.9};
    // The stages that capture by reference hold on to this lambda, so it has to be declared before
    // the table and live as long as it.
    const auto lum = [](const Rgb& c) { return luminance(c); };
    // The contrast rows are a power function about the pivot 0.18. At +100 the ratio to the pivot
    // is squared: 0.18 · (0.09 / 0.18)² = 0.045 and 0.18 · (0.3 / 0.18)² = 0.5. At −100 it is the
    // square root: 0.18 · √(0.045 / 0.18) = 0.09.
    const std::vector<SliderCase> cases = {
        {"exposure +1", 0, 1.0f, {0.2, 0.05, 0.01}, [](const Rgb& c) { return Rgb{2 * c[0], 2 * c[1], 2 * c[2]}; }},
        {"temperature +100", 1, 100, grey(0.2), [](const Rgb&) { return Rgb{0.2 * 1.2868, 0.2 * 0.9532, 0.2 * 0.6196}; }},
        {"tint -100", 2, -100, grey(0.2), [](const Rgb&) { return Rgb{0.2 * 0.7958, 0.2 * 1.0813, 0.2 * 0.7958}; }},
        {"contrast +100 below the pivot", 3, 100, grey(0.09), [](const Rgb&) { return grey(0.045); }},
        {"contrast +100 at the pivot", 3, 100, grey(0.18), [](const Rgb&) { return grey(0.18); }},
        {"contrast +100 above the pivot", 3, 100, grey(0.3), [](const Rgb&) { return grey(0.5); }},
        {"contrast -100", 3, -100, grey(0.045), [](const Rgb&) { return grey(0.09); }},
        {"shadows +100 in the band", 4, 100, grey(0.1),
         [](const Rgb& c) { return grey(c[0] * (1 + 1.1 * (1 - smoothstep(0, 0.3, 0.1)))); }},
        {"shadows -100 in the band", 4, -100, grey(0.1),
         [](const Rgb& c) { return grey(c[0] * (1 - 1.1 * (1 - smoothstep(0, 0.3, 0.1)))); }},
        {"shadows +100 above the band", 4, 100, grey(0.4), [](const Rgb& c) { return c; }},
        {"saturation -100", 5, -100, warm, [&](const Rgb& c) { return grey(lum(c)); }},
        {"saturation -50", 5, -50, warm, [&](const Rgb& c) { return mixWith(lum(c), c, 0.5); }},
        {"smart sat. -100 in the shadows", 6, -100, warm, [&](const Rgb& c) { return grey(lum(c)); }},
        {"smart sat. -100 spares highlights", 6, -100, bright, [](const Rgb& c) { return c; }},
        {"smart sat. +100", 6, 100, warm, [&](const Rgb& c) { return mixWith(lum(c), c, 2); }},
        {"Lab sat. -100", 7, -100, dark,
         [](const Rgb& c) {
             const double Y = 0.2126729 * c[0] + 0.7151522 * c[1] + 0.0721750 * c[2];
             // With a and b at zero, X and Z are the D65 white point scaled by Y, so only the
             // lightness of the input survives. For the dark input Y is about 0.1177, and the
             // matrix below returns nearly that in all three channels.
             const double X = 0.95047 * Y, Z = 1.08883 * Y;
             return Rgb{3.2404542 * X - 1.5371385 * Y - 0.4985314 * Z, -0.9692660 * X + 1.8760108 * Y + 0.0415560 * Z,
                        0.0556434 * X - 0.2040259 * Y + 1.0572252 * Z};
         }},
        {"desat white -100 near white", 8, -100, {0.84, 0.8, 0.78}, [&](const Rgb& c) { return grey(lum(c)); }},
        {"desat white -100 in the shadows", 8, -100, dark, [](const Rgb& c) { return c; }},
        {"density +100", 9, 100, dark, [&](const Rgb& c) { return mixWith(lum(c), c, 2); }},
        {"density -100", 9, -100, dark, [&](const Rgb& c) { return grey(lum(c)); }},
        {"smart density -100", 10, -100, dark, [&](const Rgb& c) { return grey(lum(c)); }},
        {"smart density +100 on a near grey", 10, 100, {0.2, 0.19, 0.18}, [&](const Rgb& c) { return mixWith(lum(c), c, 2); }},
        {"smart density +100 spares pure colour", 10, 100, {0.3, 0.05, 0.0001}, [](const Rgb& c) { return c; }},
    };
    for (const auto& c : cases) {
        // Fresh values for each case, so that no slider carries over into the next one.
        PBAdjustValues values;
        values.values[c.slider] = c.value;
        const Developed d = developImage(sourceRow({c.input}), values);
        expectPixel(d, 0, sdr(c.stage(c.input)), c.name);
    }
}

TEST(DevelopKernel, ShadowBandFollowsAnExposurePullDown) {
    // Exposure −2 puts the band ceiling at 0.30 · 0.25 = 0.075.
    PBAdjustValues values;
    values.values[0] = -2;
    values.values[4] = 100;
    // The factor 4 cancels exposure −2, so the shadow stage sees 0.1 and 0.08. Both lie above the
    // moved ceiling of 0.075 and stay as they are; a ceiling left at 0.30 would lift them.
    const Developed d = developImage(sourceRow({grey(0.1 * 4), grey(0.08 * 4)}), values);
    expectPixel(d, 0, sdr(grey(0.1 * (1 + 1.1 * (1 - smoothstep(0, 0.075, 0.1))))), "above");
    expectPixel(d, 1, sdr(grey(0.08)), "just above");
    const Developed in = developImage(sourceRow({grey(0.025 * 4)}), values);
    // 0.025 is a third of the way up the band, as 0.1 is in the unmoved one, so it gets the same
    // factor 1.815 and ends near 0.0454.
    expectPixel(in, 0, sdr(grey(0.025 * (1 + 1.1 * (1 - smoothstep(0, 0.075, 0.025))))), "inside");
}

// L is the value after the gain G. Below the knee it passes unchanged; above, it bends towards A
// without reaching it, leaving the knee with slope 1 so that no edge shows.
double preserveCurve(double L, double G) {
    const double g = std::max(G, 1.0);
    // Gains below 1 count as 1. The limit A falls from 3.99 at gain 1 towards 1.05 for large
    // gains, so a stronger push is held closer to white.
    const double A = 1.05 * std::pow(3.8, 1 / (g * g));
    const double knee = 0.762 * A;
    const double range = std::max(A - knee, 0.001);
    if (L < knee) return L;
    const double t = (L - knee) / range;
    return knee + range * t / (1 + t);
}

TEST(DevelopKernel, PreserveHighlightsCapsThePushAndLeavesPullsAlone) {
    PBAdjustValues values;
    values.values[0] = 3;  // ×8
    const Developed d = developImage(sourceRow({grey(0.5), grey(0.05)}), values, DevelopOptions().highlights());
    const double L = 4.0, G = 8.0;
    // The kernel's result matches the curve applied twice. For gain 8 the knee is about 0.817, and
    // 4.0 becomes 1.053, then 0.940. The 0.05 pixel reaches only 0.4 and skips the curve.
    const double outL = preserveCurve(preserveCurve(L, G), G);
    expectPixel(d, 0, sdr(grey(outL)), "pushed highlight");
    expectPixel(d, 1, sdr(grey(0.4)), "below the knee");

    values.values[0] = -1;
    const TextureRef source = sourceRow({grey(0.5), grey(3.0), {2.0, 0.5, 0.1}});
    // A gain of one half must give identical bits with the option on or off, even for 3.0, which
    // is still above white after the pull.
    EXPECT_EQ(developImage(source, values, DevelopOptions().highlights()).halves, developImage(source, values).halves);
}

TEST(DevelopKernel, PreserveColoursBoundsEachChannelByItsOwnGain) {
    PBAdjustValues values;
    values.values[0] = 2;  // ×4
    values.preserveColors = true;
    const Developed d = developImage(sourceRow({{1.0, 0.5, 0.1}}), values, DevelopOptions().linear());
    // Each channel goes through the curve by itself with the shared gain 4, whose knee is about
    // 0.870: 4.0 ends near 1.000 and 2.0 near 0.991, while 0.4 stays below the knee. Linear output
    // keeps the SDR shoulder out of the comparison.
    const Rgb expected{preserveCurve(preserveCurve(4.0, 4.0), 4.0), preserveCurve(preserveCurve(2.0, 4.0), 4.0), 0.4};
    expectPixel(d, 0, expected, "preserve colours");
}

}  // namespace
}  // namespace vt::test
