// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/DevelopXMP/DevelopXMPStrings.h"

#include "Metadata/DevelopXMP/DevelopXMPValues.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

// Checks how curves and wheels become the text stored in a packet, and that the matching readers
// turn this text back into the same numbers. Numbers are written with four decimals, so the round
// trips use values that survive this rounding. Neutral or incomplete wheels, and neutral hue
// curves, give no text at all, which keeps a property without effect out of the packet.
TEST(DevelopXMPStringsTests, ToneCurve) {
    EXPECT_EQ(toneCurveXMPString({0, 0, 0.5f, 0.6f, 1, 1}), "0.0000,0.0000;0.5000,0.6000;1.0000,1.0000");
    // 0.12345 rounds to 0.1235 and 0.99996 to 1.0000; the fifth number has no partner and is
    // dropped.
    EXPECT_EQ(toneCurveXMPString({0.12345f, 0.99996f, 1, 1, 0.7f}), "0.1235,1.0000;1.0000,1.0000");

    CameraRawSettings s;
    s.pbCurve = toneCurveXMPString({0, 0.1f, 0.25f, 0.3f, 1, 0.9f});
    EXPECT_EQ(toneCurvePointsFromXMP(s), (std::vector<float>{0, 0.1f, 0.25f, 0.3f, 1, 0.9f}));
}

TEST(DevelopXMPStringsTests, ColorWheels) {
    // Builds 21 numbers and cuts them to the wanted count. The 0.25 and the 1.5 keep the wheels
    // from being neutral; without them nothing would be written.
    auto wheels = [](std::size_t count) {
        std::vector<double> values(12, 0.0);
        values.insert(values.end(), {1, 1, 1, 1, 0.3, 0.4, 0.5, 0.6, 0.7});
        values[0] = 0.25;
        values[13] = 1.5;
        values.resize(count);
        return values;
    };
    const std::string head = "0.2500,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,0.0000,"
                             "1.0000,1.5000,1.0000,1.0000,";
    // Sixteen numbers are the least that is written. Missing numbers 17 to 19 are filled with
    // 0.12, 0.22 and 0.22, and numbers after the nineteenth are dropped.
    struct Case {
        std::vector<double> wheels;
        std::optional<std::string> text;
    } cases[] = {
        {wheels(15), std::nullopt},
        {wheels(16), head + "0.1200,0.2200,0.2200"},
        {wheels(17), head + "0.3000,0.2200,0.2200"},
        {wheels(18), head + "0.3000,0.4000,0.2200"},
        {wheels(19), head + "0.3000,0.4000,0.5000"},
        {wheels(21), head + "0.3000,0.4000,0.5000"},
    };
    for (const auto& c : cases) EXPECT_EQ(colorWheelsXMPString(c.wheels), c.text) << c.wheels.size();

    // Neutral wheels are not written, whatever their tonal ranges.
    std::vector<double> neutral(12, 0.0);
    neutral.insert(neutral.end(), {1, 1, 1, 1, 0.9, 0.9, 0.9});
    EXPECT_EQ(colorWheelsXMPString(neutral), std::nullopt);

    // What is written reads back as the 19 values.
    CameraRawSettings s;
    s.pbColorWheels = colorWheelsXMPString(wheels(16));
    auto expected = wheels(16);
    expected.insert(expected.end(), {0.12, 0.22, 0.22});
    EXPECT_EQ(colorWheelsValuesFromXMP(s), expected);
}

// The flat list holds one curve after another, each a point count followed by its x and y pairs.
// In the first case curve 0 has two points, curves 1 to 3 none and curve 4 two. Empty curves are
// left out of the text, but the flat curve 0 is written because curve 4 is not neutral.
TEST(DevelopXMPStringsTests, HSLCurves) {
    using V = std::vector<double>;
    struct Case {
        V curves;
        std::optional<std::string> text;
    } cases[] = {
        {{2, 0, 0.5, 1, 0.5, 0, 0, 0, 2, 0.2, 0.5, 0.8, 0.4, 0},
         "0:0.0000,0.5000|1.0000,0.5000;4:0.2000,0.5000|0.8000,0.4000"},
        {{2, 0, 0.5, 1, 0.5, 0, 0, 0, 0, 0}, std::nullopt},  // neutral
        {{}, std::nullopt},
        {{0, 0, 0, 0, 0, 1, 0.5, 0.1}, "5:0.5000,0.1000"},
        {{0, 1.6, 0.1, 0.9, 0.3, 0.9, 7, 7}, "1:0.1000,0.9000|0.3000,0.9000"},  // count rounded to 2
        {{-3, 3, 0, 0.2, 1, 0.2}, "1:0.0000,0.2000|1.0000,0.2000"},  // negative count reads as 0
        {{3, 0, 0.2, 1, 0.5}, "0:0.0000,0.2000|1.0000,0.5000"},       // only the pairs present
    };
    for (const auto& c : cases) EXPECT_EQ(hslCurvesXMPString(c.curves), c.text) << ::testing::PrintToString(c.curves);

    CameraRawSettings s;
    // The text names curves 0 and 4 alone; the reader must restore zero counts for the other four
    // to give the same list.
    s.pbHSLCurves = hslCurvesXMPString(cases[0].curves);
    EXPECT_EQ(hslCurvesValuesFromXMP(s), cases[0].curves);
}

}  // namespace
}  // namespace vt
