// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/ABI/OfxParam.h"
#include "OFX/Instance/OFXParameterValues.h"

#include <gtest/gtest.h>

#include <deque>

namespace vt {
namespace {

// Checks how values from a ValueArray, and the defaults in a parameter's properties, are converted
// into the three parallel lists a parameter keeps: reals, integers and texts. A parameter is
// built, given its defaults and then changed with setFromArray, whose result tells whether
// anything changed. The expected lists show the conversion rules for each parameter type.
OFXParameter parameter(const char* type) {
    OFXParameter p("p", type);
    // The options are given to every type, so one helper also serves the choices. Their positions
    // are the stored numbers: Warm is 1 and Cold is 2.
    p.properties.setTexts(kOfxParamPropChoiceOption, {"Neutral", "Warm", "Cold"});
    // Defaults come first because setFromArray changes only the components it has elements for.
    // Double2D set from {4.0} therefore ends as {4, 0}.
    OFXParameterValues::applyDefaults(p);
    return p;
}

TEST(OFXParameterValues, ElementsAreStoredThreeWaysByKind) {
    struct Case {
        const char* type;
        ValueArray values;
        std::vector<double> reals;
        std::vector<std::int32_t> integers;
        std::deque<std::string> texts;
        bool changed;
    };
    // Real parameters round their integer copy, so 2.5 gives 3, but integer parameters cut the
    // fraction off, so 2.7 gives 2. Texts are read as far as they form a number: "  -1.25e1x"
    // becomes -12.5, and "yes" holds none and leaves the value alone.
    const std::vector<Case> cases = {
        {kOfxParamTypeDouble, {2.5}, {2.5}, {3}, {""}, true},
        {kOfxParamTypeDouble, {-2.5}, {-2.5}, {-3}, {""}, true},
        {kOfxParamTypeDouble, {1.5, 7}, {1.5}, {2}, {""}, true},  // further elements ignored
        {kOfxParamTypeDouble, {"  -1.25e1x"}, {-12.5}, {-13}, {""}, true},
        {kOfxParamTypeDouble, {ValueMap{}}, {0.0}, {0}, {""}, false},
        {kOfxParamTypeDouble2D, {4.0}, {4.0, 0.0}, {4, 0}, {"", ""}, true},  // further components keep theirs
        {kOfxParamTypeInteger, {2.7}, {2.0}, {2}, {""}, true},
        {kOfxParamTypeBoolean, {"1 yes"}, {1.0}, {1}, {""}, true},
        {kOfxParamTypeBoolean, {"yes"}, {0.0}, {0}, {""}, false},
        {kOfxParamTypeBoolean, {true}, {1.0}, {1}, {""}, true},
        {kOfxParamTypeChoice, {"Cold"}, {2.0}, {2}, {""}, true},
        {kOfxParamTypeChoice, {"Hot"}, {0.0}, {0}, {""}, false},  // in neither list: unchanged
        {kOfxParamTypeChoice, {2}, {2.0}, {2}, {""}, true},
        {kOfxParamTypeChoice, {"2"}, {0.0}, {0}, {""}, false},  // a text is never a number here
        {kOfxParamTypeString, {"hello"}, {0.0}, {0}, {"hello"}, true},
        {kOfxParamTypeString, {1.5}, {0.0}, {0}, {"1.5"}, true},
        {kOfxParamTypeStrChoice, {"Warm"}, {1.0}, {1}, {"Warm"}, true},
        {kOfxParamTypeGroup, {1}, {0.0}, {0}, {""}, false},
        {kOfxParamTypeDouble, {}, {0.0}, {0}, {""}, false},
    };
    for (const Case& c : cases) {
        OFXParameter p = parameter(c.type);
        EXPECT_EQ(OFXParameterValues::setFromArray(p, c.values), c.changed) << c.type;
        EXPECT_EQ(p.reals, c.reals) << c.type;
        EXPECT_EQ(p.integers, c.integers) << c.type;
        EXPECT_EQ(p.texts, c.texts) << c.type;
    }
}

TEST(OFXParameterValues, DefaultsReadEveryTableOfTheDefaultProperty) {
    // Only an integer default is given, and it fills the reals as well: 1 becomes 1.0.
    OFXParameter boolean("b", kOfxParamTypeBoolean);
    boolean.properties.setIntegers(kOfxParamPropDefault, {1});
    OFXParameterValues::applyDefaults(boolean);
    EXPECT_EQ(boolean.integers, std::vector<std::int32_t>{1});
    EXPECT_EQ(boolean.reals, std::vector<double>{1.0});

    // Real defaults with integers beside them: the integers win as integers, reals stay.
    OFXParameter mixed("m", kOfxParamTypeDouble2D);
    mixed.properties.setReals(kOfxParamPropDefault, {0.4, 2.5});
    mixed.properties.setIntegers(kOfxParamPropDefault, {9});
    OFXParameterValues::applyDefaults(mixed);
    EXPECT_EQ(mixed.reals, (std::vector<double>{0.4, 2.5}));
    // The integer default covers only the first component, so 9 comes from there, and 3 is the
    // rounded 2.5 of the second.
    EXPECT_EQ(mixed.integers, (std::vector<std::int32_t>{9, 3}));

    EXPECT_TRUE(OFXParameterValues::setFromArray(mixed, {7.0}));
    // The first reset turns 7.0 back into 0.4 and reports a change. The second finds the defaults
    // already in place and returns false.
    EXPECT_TRUE(OFXParameterValues::resetToDefault(mixed));
    EXPECT_FALSE(OFXParameterValues::resetToDefault(mixed));
}

}  // namespace
}  // namespace vt
