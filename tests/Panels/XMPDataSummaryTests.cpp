// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/XMPDataSummary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace vt {
namespace {

// Checks how camera raw settings and XMP text become the short strings, bars and chips of a
// summary. The tests fill a settings struct or pass text directly, then compare the returned
// values, with no widgets involved. This helper picks the first row with a given label and returns
// nullopt when that row was left out, which is how omitted settings are tested.
std::optional<DevelopSummaryRow> row(const CameraRawSettings& s, const std::string& label) {
    for (const auto& r : developSummaryRows(s))
        if (r.label == label) return r;
    return std::nullopt;
}

TEST(XMPDataSummaryTests, DevelopRows) {
    CameraRawSettings s;
    s.exposure2012 = 0.0;
    s.exposure = 1.5;  // the 2012 value wins even at 0
    EXPECT_FALSE(row(s, "Exposure"));

    CameraRawSettings t;
    t.exposure = 7.5;
    t.contrast2012 = -30;
    t.temperature = 0;
    t.tint = 75;
    t.pbStraighten = -1.234;
    t.hasCrop = true;
    t.cropTop = 0.1;
    t.cropBottom = 0.9;
    t.cropLeft = 0.2;
    t.cropRight = 0.8;
    t.saturationLab = -12;
    // The order of rows counts too. The last value is the bar fraction, not yet clamped: 7.5 EV
    // gives 1.5 (a fifth), tint 75 gives 0.5 (of 150). The crop is 0.8 high by 0.6 wide, hence
    // 48%. A temperature of 0 keeps its row, unlike an exposure of 0.
    const std::vector<DevelopSummaryRow> expected = {
        {"Exposure", "+7.50 EV", 1.5},  {"Contrast", "-30", -0.3},  {"Temperature", "0 K", std::nullopt},
        {"Tint", "+75", 0.5},           {"Lab sat.", "-12", -0.12}, {"Straighten", "-1.23°", std::nullopt},
        {"Crop", "48% of frame", std::nullopt},
    };
    EXPECT_EQ(developSummaryRows(t), expected);

    t.cropBottom = 0.05;  // bottom above top
    EXPECT_EQ(row(t, "Crop")->value, "0% of frame");
    t.hasCrop = false;
    EXPECT_FALSE(row(t, "Crop"));
    // Would print as 0.00 at two decimals, so the row is dropped.
    t.pbStraighten = 0.004;
    EXPECT_FALSE(row(t, "Straighten"));
}

TEST(XMPDataSummaryTests, DevelopBarsGrowFromTheCentreAndStayInTheirFrame) {
    EXPECT_EQ(developBarSpan(1.5, 84), (std::pair<double, double>{42, 42}));  // clamped to the right half
    // The pair is start and width. Half of 84 is 42, so 0.5 fills 21 from the centre; -0.3 spans
    // 12.6 and starts at 29.4.
    EXPECT_EQ(developBarSpan(0.5, 84), (std::pair<double, double>{42, 21}));
    const auto left = developBarSpan(-0.3, 84);
    EXPECT_NEAR(left.first, 42 - 12.6, 1e-9);
    EXPECT_NEAR(left.second, 12.6, 1e-9);
    EXPECT_EQ(developBarSpan(std::nan(""), 84), (std::pair<double, double>{42, 0}));
}

TEST(XMPDataSummaryTests, LookChips) {
    CameraRawSettings s;
    s.pbCurve = "0,0;0.5,0.6;1,1";
    s.lutName = "";
    // With an empty name, the chip falls back to the file name without its extension.
    s.lutPath = "/luts/Film.cube";
    s.lutEnabled = false;
    s.ofxPlugin = "com.vendor.Grain";
    s.pbHSLCurves = "x";
    const std::vector<LookChip> expected = {
        {"CURVE", "3 points", true}, {"LUT", "Film", false}, {"OFX", "Grain", true}, {"HSL", "on", true}};
    EXPECT_EQ(lookChips(s), expected);

    // The same points separated by commas alone: six numbers make three pairs.
    s.pbCurve = "0,0,0.5,0.6,1,1";
    EXPECT_EQ(lookChips(s).front().value, "3 points");
    s.ofxPlugin = "com.vendor.";
    EXPECT_EQ(lookChips(s)[2].value, "");
}

TEST(XMPDataSummaryTests, StarsAreClampedToFive) {
    EXPECT_EQ(ratingStars(3), "★★★☆☆");
    EXPECT_FALSE(ratingStars(0));
    EXPECT_FALSE(ratingStars(-1));  // "rejected" shows no stars
    EXPECT_FALSE(ratingStars(std::nullopt));
    EXPECT_EQ(ratingStars(7), "★★★★★");
    // Clamping has to happen at full 64-bit width; narrowed to 32 bits first, this value would
    // turn negative.
    EXPECT_EQ(ratingStars(INT64_MAX), "★★★★★");
}

TEST(XMPDataSummaryTests, RawXMLLinesFooterAndCap) {
    EXPECT_EQ(rawXMLLineCount("<a>\n</a>"), 2u);
    // Lines are newlines plus one, so a trailing newline adds an empty last line.
    EXPECT_EQ(rawXMLLineCount("<a>\n</a>\n"), 3u);

    CameraRawSettings s;
    s.processVersion = "11.0";
    EXPECT_EQ(xmpFooterText(s), "Adobe: Version — · Process 11.0");

    const std::string small = "<x>\n</x>";
    EXPECT_EQ(displayedRawXML(small, 100), small);
    std::string big;
    for (int i = 0; i < 100; ++i) big += "<line>é</line>\n";
    const std::string shown = displayedRawXML(big, 200);
    // The 60 bytes above the cap leave room for the closing note.
    EXPECT_LT(shown.size(), 260u);
    EXPECT_EQ(shown.substr(0, 15), big.substr(0, 15));
    EXPECT_NE(shown.find("more bytes not shown"), std::string::npos);
    // One long line: cut inside it, never inside a UTF-8 sequence.
    const std::string oneLine(199, 'a');
    // The first é takes bytes 199 and 200, across the cap of 200, so the cut falls back to 199
    // bytes and a newline follows.
    const std::string cut = displayedRawXML(oneLine + "éééé", 200);
    EXPECT_EQ(cut.substr(0, 200), oneLine + "\n");
}

}  // namespace
}  // namespace vt
