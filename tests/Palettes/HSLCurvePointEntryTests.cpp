// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/HSLCurves/HSLCurveModeText.h"
#include "Palettes/HSLCurves/HSLCurveQuickPoints.h"
#include "Palettes/HSLCurves/HSLCurvePointEntry.h"
#include "Palettes/HSLCurves/ZUVEHSLCurvesVM.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt {
namespace {

// Records the model's callbacks in order. The lambdas hold this, so the object must stay in place
// and alive for as long as the model is edited.
struct Owner {
    std::vector<std::string> events;
    explicit Owner(ZUVEHSLCurvesVM& vm) {
        vm.attach([this] { events.push_back("begin"); }, [this](const std::vector<float>&) { events.push_back("live"); },
                  [this] { events.push_back("commit"); });
    }
};

// A model showing `mode` with one selected point.
void selectOne(ZUVEHSLCurvesVM& vm, ZUVEHSLCurveMode mode, PBHSLCurvePoint point) {
    HSLCurveSet curves(6);
    // The curve is found by the mode's raw value, and the other five stay empty.
    curves[std::size_t(rawValue(mode))] = {point};
    vm.curves.set(curves);
    vm.setMode(mode);
    vm.selected.set(0);
}

TEST(HSLCurvePointEntry, FieldsShowTheSelectedPointInTheModesUnits) {
    ZUVEHSLCurvesVM vm;
    HSLCurvePointEntry entry(vm);
    EXPECT_EQ(entry.inputText(), "");
    EXPECT_EQ(entry.outputText(), "");
    // Hue is stored from 0 to 1 and shown in degrees. A saturation output is shown doubled, so the
    // neutral 0.5 reads 1.00.
    selectOne(vm, ZUVEHSLCurveMode::hueVsSat, {0, 0.5});
    EXPECT_EQ(entry.inputText(), "0.00");
    EXPECT_EQ(entry.outputText(), "1.00");
    // 0.25 × 360 = 90 for the input. A hue output is a shift around the middle: (0.75 − 0.5) × 180
    // = 45.
    selectOne(vm, ZUVEHSLCurveMode::hueVsHue, {0.25, 0.75});
    EXPECT_EQ(entry.inputText(), "90.00");
    EXPECT_EQ(entry.outputText(), "45.00");
    selectOne(vm, ZUVEHSLCurveMode::lumVsSat, {0.3, 0.2});
    EXPECT_EQ(entry.inputText(), "0.30");
    EXPECT_EQ(entry.outputText(), "0.40");
    vm.selected.set(4);  // outside the list: nothing selected
    EXPECT_EQ(entry.inputText(), "");
}

TEST(HSLCurvePointEntry, TypedNumbersWrapClampAndCommitOnce) {
    struct Case {
        ZUVEHSLCurveMode mode;
        bool input;
        const char* typed;
        double expected;  // the stored coordinate
    };
    // Hue inputs wrap round the circle, so −30 becomes 330 and 400 becomes 40. A luminance of −0.3
    // comes back as 0.7, while 1.5 stops at 1. Outputs are clamped: a shift of 120 would be stored
    // as 120 / 180 + 0.5 = 1.17 and ends at 1. A comma works as the decimal sign.
    const std::vector<Case> cases{
        {ZUVEHSLCurveMode::hueVsSat, true, "12,5", 12.5 / 360},
        {ZUVEHSLCurveMode::hueVsSat, true, "-30", 330.0 / 360},
        {ZUVEHSLCurveMode::hueVsLum, true, "400", 40.0 / 360},
        {ZUVEHSLCurveMode::lumVsSat, true, "-0.3", 0.7},
        {ZUVEHSLCurveMode::lumVsSat, true, "1.5", 1.0},
        {ZUVEHSLCurveMode::hueVsHue, false, "90", 1.0},
        {ZUVEHSLCurveMode::hueVsHue, false, "-90", 0.0},
        {ZUVEHSLCurveMode::hueVsHue, false, "120", 1.0},
        {ZUVEHSLCurveMode::satVsSat, false, "1", 0.5},
        {ZUVEHSLCurveMode::satVsLum, false, "3", 1.0},
    };
    for (const Case& c : cases) {
        ZUVEHSLCurvesVM vm;
        selectOne(vm, c.mode, {0.5, 0.6});
        // Attached after the point is set up, so the events belong to the typed number alone.
        Owner owner(vm);
        HSLCurvePointEntry entry(vm);
        if (c.input)
            entry.commitInput(c.typed);
        else
            entry.commitOutput(c.typed);
        const PBHSLCurvePoint p = vm.currentCurve()[0];
        EXPECT_NEAR(c.input ? p.x : p.y, c.expected, 1e-12) << c.typed;
        EXPECT_EQ(c.input ? p.y : p.x, c.input ? 0.6 : 0.5) << "the other coordinate stays";
        EXPECT_EQ(owner.events, (std::vector<std::string>{"begin", "live", "commit"})) << c.typed;
    }
    ZUVEHSLCurvesVM vm;
    selectOne(vm, ZUVEHSLCurveMode::hueVsHue, {0.5, 0.6});
    HSLCurvePointEntry entry(vm);
    entry.commitOutput("120");
    // The field shows the stored value after clamping and not the text that was typed.
    EXPECT_EQ(entry.outputText(), "90.00");
}

TEST(HSLCurvePointEntry, TextThatIsNotANumberOrNoSelectionChangesNothing) {
    // The whole text has to be a number, so a stray blank or an unfinished exponent is refused. So
    // are nan, inf and hexadecimal, which the C library's strtod would accept.
    for (const char* typed : {"abc", "", " 12", "12 ", "1e", "nan", "inf", "1,2,3", "0x10"})
        EXPECT_FALSE(HSLCurvePointEntry::parseNumber(typed)) << typed;
    EXPECT_EQ(HSLCurvePointEntry::parseNumber("+2"), 2.0);
    EXPECT_EQ(HSLCurvePointEntry::parseNumber("-1.5e1"), -15.0);

    ZUVEHSLCurvesVM vm;
    selectOne(vm, ZUVEHSLCurveMode::hueVsSat, {0.5, 0.6});
    Owner owner(vm);
    HSLCurvePointEntry entry(vm);
    entry.commitInput("letters");
    // From here the numbers are valid, but there is no point they could apply to.
    vm.selected.set(std::nullopt);
    entry.commitInput("10");
    entry.commitOutput("1");
    entry.deleteSelected();
    EXPECT_EQ(vm.currentCurve(), (std::vector<PBHSLCurvePoint>{{0.5, 0.6}}));
    // Not even a begin may be reported, or the owner would open an edit that changes nothing.
    EXPECT_TRUE(owner.events.empty());
}

TEST(HSLCurvePointEntry, QuickPointsDeleteAndTheNeutralTest) {
    ZUVEHSLCurvesVM vm;
    Owner owner(vm);
    HSLCurvePointEntry entry(vm);
    EXPECT_TRUE(entry.allCurvesNeutral());
    // The new point gets the neutral output 0.5 and becomes the selection, all within one begin,
    // live and commit.
    entry.addQuickPoint(1.0 / 3);
    EXPECT_EQ(vm.currentCurve(), (std::vector<PBHSLCurvePoint>{{1.0 / 3, 0.5}}));
    EXPECT_EQ(*vm.selected, 0);
    EXPECT_EQ(owner.events, (std::vector<std::string>{"begin", "live", "commit"}));
    EXPECT_TRUE(entry.allCurvesNeutral()) << "a neutral point is still neutral";
    // Neutral has a tolerance: an output 0.0004 away from 0.5 still counts, 0.0006 does not.
    vm.movePoint(0, 1.0 / 3, 0.5004);
    vm.settle();
    EXPECT_TRUE(entry.allCurvesNeutral());
    vm.movePoint(0, 1.0 / 3, 0.5006);
    vm.settle();
    EXPECT_FALSE(entry.allCurvesNeutral());
    // Drops the events of the moves, so the check below sees only those of the deletion.
    owner.events.clear();
    entry.deleteSelected();
    EXPECT_TRUE(vm.currentCurve().empty());
    // The selection goes with the point, so no index is left pointing into an empty curve.
    EXPECT_FALSE(*vm.selected);
    EXPECT_EQ(owner.events, (std::vector<std::string>{"begin", "live", "commit"}));

    EXPECT_EQ(hslCurveQuickPoints(ZUVEHSLCurveMode::hueVsLum).size(), 6u);
    const auto lum = hslCurveQuickPoints(ZUVEHSLCurveMode::lumVsSat);
    ASSERT_EQ(lum.size(), 2u);
    EXPECT_STREQ(lum[0].help, "Add a point at black");
    EXPECT_STREQ(lum[1].help, "Add a point at white");
    EXPECT_TRUE(hslCurveQuickPoints(ZUVEHSLCurveMode::satVsLum).empty());
    EXPECT_STREQ(hslCurveModeText(ZUVEHSLCurveMode::lumVsSat).buttonLabel, "L\u00B7S");
}

}  // namespace
}  // namespace vt
