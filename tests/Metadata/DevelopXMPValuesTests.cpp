// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/DevelopXMP/DevelopXMPValues.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vt {
namespace {

// Checks the readers that turn the stored settings into the numbers the develop step works with.
// Sliders give a fixed-order list with 0 for what is absent, and an unusable crop gives a default
// rectangle. Curves and wheels are parsed from text and give no value when the text cannot be
// used. The parsers drop some bad parts and refuse the whole text for others, so the cases pair
// similar inputs with different outcomes.
TEST(DevelopXMPValuesTests, SliderValues) {
    CameraRawSettings s;
    EXPECT_EQ(developSliderValues(s), std::vector<double>(12, 0.0));

    s.exposure = 1.5;
    s.exposure2012 = 0;  // the 2012 member wins
    s.contrast = 12;
    s.shadows2012 = -20;
    s.shadows = 40;
    s.temperature = 5500;
    s.tint = -7;
    s.saturation = 3;
    s.saturationSmart = 4;
    s.saturationLab = 5;
    s.vibrance = 6;
    s.density = 7;
    s.densitySmart = 8;
    s.grainAmount = 9;
    // The order is exposure, temperature, tint, contrast, shadows, the three saturations,
    // vibrance, the two densities and grain. The values all differ, so two swapped positions would
    // show.
    EXPECT_EQ(developSliderValues(s), (std::vector<double>{0, 5500, -7, 12, -20, 3, 4, 5, 6, 7, 8, 9}));

    s.exposure2012.reset();
    EXPECT_EQ(developSliderValues(s)[0], 1.5);
    // The older Shadows is a black clip, not this lift: without a 2012 value there is none.
    s.shadows2012.reset();
    // The older member still holds 40, and effectiveShadows() falls back to that member, so it
    // cannot supply this position.
    EXPECT_EQ(developSliderValues(s)[4], 0);
}

// All four edges must be present and lie from 0 to 1, and the crop must be wider than 0.001;
// otherwise the result is a default-constructed rectangle. The stored doubles come back in single
// precision, in the order left, top, right, bottom.
TEST(DevelopXMPValuesTests, NormalizedCrop) {
    struct Case {
        bool hasCrop;
        std::optional<double> left, top, right, bottom;
        RawCropRect expected;
    } cases[] = {
        {true, 0.1, 0.2, 0.9, 0.8, {0.1f, 0.2f, 0.9f, 0.8f}},
        {false, 0.1, 0.2, 0.9, 0.8, {}},
        {true, 0.1, std::nullopt, 0.9, 0.8, {}},
        {true, 0.2, 0.1, 0.2005, 0.9, {}},   // not wider than 0.001
        {true, 0.25, 0.1, 0.251, 0.9, {}},   // exactly 0.001 in single precision is not enough
        {true, -0.01, 0, 1, 1, {}},
        {true, 0, 0, 1.0001, 1, {}},
        {true, 0.9, 0.1, 0.1, 0.9, {}},      // reversed
        {true, NAN, 0, 1, 1, {}},
        {true, 0, 0, 1, 1, {0, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        CameraRawSettings s;
        s.hasCrop = c.hasCrop;
        s.cropLeft = c.left;
        s.cropTop = c.top;
        s.cropRight = c.right;
        s.cropBottom = c.bottom;
        EXPECT_EQ(normalizedCrop(s), c.expected) << c.left.value_or(-1) << " " << c.right.value_or(-1);
    }
}

// Two forms are read. Text with semicolons holds x,y points, of which at least two are needed.
// Text without them must hold five outputs, placed at inputs 0, 0.25, 0.5, 0.75 and 1. Unreadable
// parts are dropped before a point's numbers are counted, so 0.5,x,0.6 is a valid pair, while one
// or three readable numbers in a point refuse the whole curve.
TEST(DevelopXMPValuesTests, ToneCurve) {
    using F = std::vector<float>;
    struct Case {
        std::optional<std::string> text;
        std::optional<F> points;
    } cases[] = {
        {"0.0000,0.0000;0.5000,0.6000;1.0000,1.0000", F{0, 0, 0.5f, 0.6f, 1, 1}},
        {";0,0;;1,1;", F{0, 0, 1, 1}},
        {"0,-0.5;1.5,2", F{0, 0, 1, 1}},     // clamped
        {"nan,0.5;1,inf", F{0, 0.5f, 1, 1}},  // not-a-number becomes 0
        {"0,0;0.5,0.6;1", std::nullopt},      // last point with one number
        {"0,0;0.5,x,0.6;1,1", F{0, 0, 0.5f, 0.6f, 1, 1}},  // the unreadable part is skipped
        {"0,0,1;1,1", std::nullopt},
        {"0.5,0.5;", std::nullopt},           // one point
        {"0.1,0.2,0.5,0.8,0.9", F{0, 0.1f, 0.25f, 0.2f, 0.5f, 0.5f, 0.75f, 0.8f, 1, 0.9f}},
        {"0.1,0.2,0.5,0.8,1.7", F{0, 0.1f, 0.25f, 0.2f, 0.5f, 0.5f, 0.75f, 0.8f, 1, 1}},
        {"0.1,0.2,0.5,0.8", std::nullopt},
        {"0.1, 0.2, 0.5, 0.8, 0.9", std::nullopt},  // spaces make the numbers unreadable
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        CameraRawSettings s;
        s.pbCurve = c.text;
        EXPECT_EQ(toneCurvePointsFromXMP(s), c.points) << c.text.value_or("(absent)");
    }
}

TEST(DevelopXMPValuesTests, ColorWheels) {
    // Writes the numbers 0 to count - 1, so each value equals its position and a shifted result is
    // visible. The extra text is joined on unchanged to add bad numbers.
    auto wheels = [](int count, const char* extra = "") {
        std::string text;
        for (int i = 0; i < count; ++i) {
            if (i > 0) text += ',';
            text += std::to_string(i);
        }
        return text + extra;
    };
    auto sequence = [](int count) {
        std::vector<double> values;
        for (int i = 0; i < count; ++i) values.push_back(i);
        return values;
    };
    auto with = [](std::vector<double> values, std::initializer_list<double> tail) {
        values.insert(values.end(), tail);
        return values;
    };
    // Sixteen readable finite numbers are needed; positions 16 to 18 fall back to 0.12, 0.22 and
    // 0.22. Fifteen numbers followed by nan still count as fifteen and are refused, while sixteen
    // followed by inf are kept and completed.
    struct Case {
        std::optional<std::string> text;
        std::optional<std::vector<double>> values;
    } cases[] = {
        {wheels(15), std::nullopt},
        {wheels(16), with(sequence(16), {0.12, 0.22, 0.22})},
        {wheels(17), with(sequence(17), {0.22, 0.22})},
        {wheels(18), with(sequence(18), {0.22})},
        {wheels(19), sequence(19)},
        {wheels(21), sequence(19)},
        {wheels(15, ",x,,"), std::nullopt},           // unreadable numbers do not count
        {wheels(15, ",nan"), std::nullopt},           // neither do non-finite ones
        {wheels(16, ",inf"), with(sequence(16), {0.12, 0.22, 0.22})},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        CameraRawSettings s;
        s.pbColorWheels = c.text;
        EXPECT_EQ(colorWheelsValuesFromXMP(s), c.values) << c.text.value_or("(absent)");
    }
}

// A usable text gives six curves, with a count of 0 for those it does not name. In
// +3:0,-1|2,0.9|1|x,y the first two points are clamped to 0,0 and 1,0.9 and the last two are
// skipped, leaving curve 3 with two points. Entries with a bad index or no points are skipped, and
// if nothing is left, or the result is neutral, there is no value.
TEST(DevelopXMPValuesTests, HSLCurves) {
    using V = std::vector<double>;
    struct Case {
        std::optional<std::string> text;
        std::optional<V> values;
    } cases[] = {
        {"0:0.0000,0.5000|1.0000,0.5000;4:0.2000,0.5000|0.8000,0.4000",
         V{2, 0, 0.5, 1, 0.5, 0, 0, 0, 2, 0.2, 0.5, 0.8, 0.4, 0}},
        {"7:0,0.9|1,0.9", std::nullopt},                          // index out of range
        {"2:0,0.9;2:0.5,0.2|1,0.3", V{0, 0, 2, 0.5, 0.2, 1, 0.3, 0, 0, 0}},  // the later entry wins
        {"1:0,0.5|1,0.5", std::nullopt},                           // neutral
        {"+3:0,-1|2,0.9|1|x,y", V{0, 0, 0, 2, 0, 0, 1, 0.9, 0, 0}},  // clamped; bad points skipped
        {"::5:0,0.1", V{0, 0, 0, 0, 0, 1, 0, 0.1}},                // leading colons dropped
        {"5:;x:0,0.1;-1:0,0.1;2.0:0,0.1", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        CameraRawSettings s;
        s.pbHSLCurves = c.text;
        EXPECT_EQ(hslCurvesValuesFromXMP(s), c.values) << c.text.value_or("(absent)");
    }
}

TEST(DevelopXMPValuesTests, HSLNeutralTest) {
    EXPECT_TRUE(hslCurvesAreNeutral({}));
    EXPECT_TRUE(hslCurvesAreNeutral({2, 0, 0.5, 1, 0.5005}));
    // Outputs are measured against 0.5: an offset of 0.0005 is neutral, 0.001 is not.
    EXPECT_FALSE(hslCurvesAreNeutral({2, 0, 0.5, 1, 0.501}));
    // A count of 3 with two pairs present: only those two are looked at.
    EXPECT_TRUE(hslCurvesAreNeutral({3, 0, 0.5, 1, 0.5}));
    // Counts are rounded; a negative count reads as 0, so the next number is a count.
    EXPECT_FALSE(hslCurvesAreNeutral({0.6, 0, 0.9}));
    // The -4 and the 0 are read as two empty curves. The 0.9 then rounds to a count of 1 with no
    // pair after it, so there is nothing that could differ from neutral.
    EXPECT_TRUE(hslCurvesAreNeutral({-4, 0, 0.9}));
    // NaN as a count reads as 0, so this runs as the case before it.
    EXPECT_TRUE(hslCurvesAreNeutral({NAN, 0, 0.9}));
    // Only six curves are walked.
    EXPECT_TRUE(hslCurvesAreNeutral({0, 0, 0, 0, 0, 0, 1, 0, 0.9}));
}

// An absent name counts as the default, as do the labelled sRGB names and Embedded. The match is
// exact and respects case: plain sRGB is a named profile here, and embedded in lower case is not
// the default label.
TEST(DevelopXMPValuesTests, DefaultProfileNames) {
    for (auto name : {std::optional<std::string>{}, std::optional<std::string>{""},
                      std::optional<std::string>{"sRGB (default)"}, std::optional<std::string>{"sRGB (predefinito)"},
                      std::optional<std::string>{"Embedded"}}) {
        EXPECT_TRUE(isDefaultProfileName(name)) << name.value_or("(absent)");
    }
    for (const char* name : {"sRGB", "srgb (default)", "Display P3", "embedded"}) {
        EXPECT_FALSE(isDefaultProfileName(std::string(name))) << name;
    }
}

}  // namespace
}  // namespace vt
