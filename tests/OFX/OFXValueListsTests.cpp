// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/Panel/OFXDescriptionFields.h"
#include "OFX/Panel/OFXValueLists.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vt {
namespace {

// Pins down the value rules behind the effect panel: when a list counts as changed from its
// default, how numbers become field text and back, how a control identifier names a parameter and
// component, and which range a slider gets. Two comparisons are kept apart: overrides allow a
// small numeric tolerance, while plain list equality goes by text form. Most tests run a table of
// cases, each printing its label or input on failure.
TEST(OFXValueListsTest, OverridesAreTheListsThatDifferFromTheirDefaults) {
    // The number 1 for "look" is there to be compared with the text "1", which counts as equal.
    // The two "gain" cases differ from 0.5 by 0.00003 and 0.00006, one on each side of the
    // tolerance.
    const ValueMap defaults{{"gain", ValueArray{0.5}}, {"size", ValueArray{1.0}}, {"look", ValueArray{1}},
                            {"pair", ValueArray{0.0, 0.0}}, {"note", ValueArray{"hi"}}};
    struct Case {
        const char* what;
        const char* name;
        Value list;
        bool isOverride;
    } cases[] = {
        {"within the tolerance", "gain", ValueArray{0.50003}, false},
        {"past the tolerance", "gain", ValueArray{0.50006}, true},
        {"integer against real", "size", ValueArray{1}, false},
        {"text against number", "look", ValueArray{"1"}, false},
        {"longer list", "pair", ValueArray{0.0, 0.0, 0.0}, true},
        {"shorter list", "pair", ValueArray{0.0}, true},
        {"other text", "note", ValueArray{"ho"}, true},
        {"no default at all", "extra", ValueArray{}, false},
        {"no default, a value", "extra", ValueArray{1}, true},
    };
    for (const Case& c : cases) {
        // Each case replaces or adds one entry in a fresh copy of the defaults, so no other name
        // can differ.
        ValueMap values = defaults;
        values[c.name] = c.list;
        const ValueMap overrides = ofxOverrides(values, defaults);
        EXPECT_EQ(overrides.count(c.name) == 1, c.isOverride) << c.what;
        // The size check catches an unchanged name reported by mistake. For "extra", an empty list
        // equals having no default, so it is not an override.
        EXPECT_EQ(overrides.size(), c.isOverride ? 1u : 0u) << c.what;
    }
}

TEST(OFXValueListsTest, ListsCompareByTextFormWithoutTolerance) {
    EXPECT_TRUE(ofxValueListsEqual(ValueArray{1, 0.5, "x"}, ValueArray{1.0, 0.5, "x"}));
    EXPECT_TRUE(ofxValueListsEqual(ValueArray{"2"}, ValueArray{2}));
    // A difference of 0.00001 would pass the override tolerance, yet the text forms differ, so the
    // lists are unequal here.
    EXPECT_FALSE(ofxValueListsEqual(ValueArray{0.5}, ValueArray{0.50001}));
    EXPECT_FALSE(ofxValueListsEqual(ValueArray{1}, ValueArray{1, 1}));
    EXPECT_TRUE(ofxValueMapsEqual(ValueMap{{"a", ValueArray{1}}}, ValueMap{{"a", ValueArray{1.0}}}));
    // Both maps have one entry, so comparing sizes alone would not tell them apart.
    EXPECT_FALSE(ofxValueMapsEqual(ValueMap{{"a", ValueArray{1}}}, ValueMap{{"b", ValueArray{1}}}));
    EXPECT_FALSE(ofxValueMapsEqual(ValueMap{{"a", ValueArray{1}}}, ValueMap{}));
    EXPECT_EQ(ofxValueText(Value(0.1)), "0.1");
    EXPECT_EQ(ofxValueText(Value(true)), "1");
}

TEST(OFXValueListsTest, NumbersAreWrittenForTheFields) {
    // Reals are rounded to four decimals and lose trailing zeros, so 1.23456 becomes "1.2346", and
    // -0.00001 becomes "-0" with its sign kept. Integers round halves away from zero, NaN becomes
    // 0, and 1e300 is held at the largest 64-bit signed value.
    struct Case {
        bool integer;
        double x;
        const char* text;
    } cases[] = {
        {false, 0.5, "0.5"},     {false, 2.0, "2"},     {false, 1.23456, "1.2346"}, {false, -0.00001, "-0"},
        {false, 10, "10"},       {false, 0, "0"},       {true, 2.5, "3"},           {true, -2.5, "-3"},
        {true, 7.4, "7"},        {true, std::nan(""), "0"},
        {true, 1e300, "9223372036854775807"},
    };
    for (const Case& c : cases) EXPECT_EQ(formatOFXNumber(c.integer, c.x), c.text) << c.x;
}

TEST(OFXValueListsTest, ControlIdentifiersSplitAtTheLastHash) {
    // Splitting at the last hash lets a name contain one: "a#b#2" is component 2 of "a#b". With no
    // hash, or no number after it, the index is 0.
    struct Case {
        const char* identifier;
        const char* name;
        int index;
    } cases[] = {
        {"gain#0", "gain", 0}, {"gain#1", "gain", 1}, {"look", "look", 0},   {"a#b#2", "a#b", 2},
        {"gain#", "gain", 0},  {"gain#x", "gain", 0}, {"gain#12", "gain", 12},
    };
    for (const Case& c : cases) {
        const auto parsed = parseControlIdentifier(c.identifier);
        EXPECT_EQ(parsed.name, c.name) << c.identifier;
        EXPECT_EQ(parsed.index, c.index) << c.identifier;
    }
    // Leading spaces and trailing text are ignored, and text without a number counts as 0.
    EXPECT_EQ(ofxTypedNumber(" 12.5"), 12.5);
    EXPECT_EQ(ofxTypedNumber("abc"), 0);
    EXPECT_EQ(ofxTypedNumber("3px"), 3);
}

TEST(OFXSliderRangeTest, RangesComeFromMinAndMaxOrFromTheValue) {
    const auto description = [](ValueMap more) { return Value(std::move(more)); };
    // Without usable bounds the range follows the value: a real 0.3 gets 0 to 1, a real 5 gets 0
    // to twice itself, and integers get 0 to 1000. A negative value extends the range below zero.
    // Equal, non-numeric or infinite bounds fall back the same way, so 5 to 5 with value 3 gives 0
    // to 6. Very wide bounds are cut to a million either side.
    struct Case {
        const char* what;
        Value description;
        int component;
        double value;
        bool integer;
        double lo, hi;
        // Integer sliders get one tick per whole number, so 0 to 10 has 11. The range 0 to 101
        // would need 102 and gets none, as do the real ranges here.
        int ticks;
    } cases[] = {
        {"3D with one max", description({{"min", ValueArray{0, 0, 0}}, {"max", ValueArray{1}}}), 2, 0.5, false, 0, 1, 0},
        {"real 0.3", description({}), 0, 0.3, false, 0, 1, 0},
        {"real 5", description({}), 0, 5, false, 0, 10, 0},
        {"real -0.2", description({}), 0, -0.2, false, -1, 1, 0},
        {"integer 7", description({}), 0, 7, true, 0, 1000, 0},
        {"integer -4", description({}), 0, -4, true, -1000, 1000, 0},
        {"min equal to max", description({{"min", ValueArray{5}}, {"max", ValueArray{5}}}), 0, 3, false, 0, 6, 0},
        {"integer 0 to 10", description({{"min", ValueArray{0}}, {"max", ValueArray{10}}}), 0, 3, true, 0, 10, 11},
        {"integer 0 to 101", description({{"min", ValueArray{0}}, {"max", ValueArray{101}}}), 0, 3, true, 0, 101, 0},
        {"huge", description({{"min", ValueArray{-5000000}}, {"max", ValueArray{5000000}}}), 0, 0, false, -1e6, 1e6, 0},
        {"max not numbers", description({{"min", ValueArray{0}}, {"max", ValueArray{"x"}}}), 0, 0.3, false, 0, 1, 0},
        {"infinite max", description({{"min", ValueArray{0}}, {"max", ValueArray{INFINITY}}}), 0, 0.3, false, 0, 1, 0},
    };
    for (const Case& c : cases) {
        const OFXSliderRange range = OFXSliderRange::of(c.description, c.component, c.value, c.integer);
        EXPECT_EQ(range.lo, c.lo) << c.what;
        EXPECT_EQ(range.hi, c.hi) << c.what;
        EXPECT_EQ(range.tickMarks, c.ticks) << c.what;
    }
}

}  // namespace
}  // namespace vt
