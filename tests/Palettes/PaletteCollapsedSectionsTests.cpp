// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/Sections/PaletteCollapsedSections.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt {
namespace {

// Exercises the set of folded palette sections and its stored copy, an array of strings under one
// defaults key. The fixture gives each test its own temporary store. Folding and unfolding change
// the set in memory and the stored array together, isVisible answers from the set, and stored()
// reads the array back for comparison. The constructor loads what is already stored, so tests that
// start from a given value must write it before they create the object.
const std::string key = "OFXCollapsed.test";
const PaletteSectionPath color{"Color"};
const PaletteSectionPath advanced{"Color", "Advanced"};
const PaletteSectionPath grain{"Grain"};

class PaletteCollapsedSectionsTest : public ::testing::Test {
protected:
    // Reads the defaults directly instead of asking the sections object, so the expectations cover
    // what a later instance would load.
    std::optional<std::vector<std::string>> stored() const { return defaults.stringArray(key); }

    // Must stay declared before defaults, whose initializer uses its path: members are built in
    // declaration order.
    test::TempDir dir;
    platform::UserDefaults defaults{"com.test.palettes", dir.path()};
};

TEST_F(PaletteCollapsedSectionsTest, FoldingASectionHidesItsRowsAndNestedHeadersButNotItself) {
    PaletteCollapsedSections sections(key, defaults);
    sections.setExpanded(color, false);

    // The second argument tells a section's header (true) from its rows (false). A header depends
    // on the sections around it, a row also on its own section.
    EXPECT_TRUE(sections.isVisible(color, true));
    EXPECT_FALSE(sections.isVisible(advanced, true));
    EXPECT_FALSE(sections.isVisible(color, false));
    EXPECT_FALSE(sections.isVisible(advanced, false));
    EXPECT_TRUE(sections.isVisible(grain, false));
    // An empty path lies in no section, so no fold can hide it.
    EXPECT_TRUE(sections.isVisible({}, false));
    EXPECT_EQ(stored(), (std::vector<std::string>{"Color"}));
}

TEST_F(PaletteCollapsedSectionsTest, ANestedSectionIsStoredUnderItsPathJoinedByTheUnitSeparator) {
    PaletteCollapsedSections sections(key, defaults);
    sections.setExpanded(advanced, false);

    EXPECT_TRUE(sections.isVisible(color, false));
    EXPECT_TRUE(sections.isVisible(advanced, true));
    EXPECT_FALSE(sections.isVisible(advanced, false));
    // The literal is split because a hex escape takes as many hex digits as follow it: unsplit,
    // the A and d of Advanced would become part of the escape.
    EXPECT_EQ(stored(), (std::vector<std::string>{"Color\x1F" "Advanced"}));
    // A title that merely starts with the folded one's is a different section.
    EXPECT_TRUE(sections.isVisible({"Color", "AdvancedMore"}, false));
}

TEST_F(PaletteCollapsedSectionsTest, UnfoldingTheLastFoldedSectionRemovesTheStoredValue) {
    PaletteCollapsedSections sections(key, defaults);
    sections.setExpanded(grain, false);
    sections.setExpanded(color, false);
    EXPECT_EQ(stored(), (std::vector<std::string>{"Color", "Grain"}));  // sorted
    sections.setExpanded(color, true);
    EXPECT_EQ(stored(), (std::vector<std::string>{"Grain"}));
    sections.setExpanded(grain, true);
    EXPECT_FALSE(defaults.object(key).has_value());
}

TEST_F(PaletteCollapsedSectionsTest, FoldingAllKeepsOtherKeysAndUnfoldingAllLeavesNoValue) {
    // A key that matches none of the sections folded below must survive the folding of the others.
    defaults.set(key, Value(Value::Array{Value("Removed plug-in section")}));
    PaletteCollapsedSections sections(key, defaults);
    sections.setAllExpanded(false, {color, advanced, grain});
    EXPECT_EQ(stored(), (std::vector<std::string>{"Color", "Color\x1F" "Advanced", "Grain", "Removed plug-in section"}));
    // Although the list does not name the leftover key, unfolding all drops it too.
    sections.setAllExpanded(true, {color, advanced, grain});
    EXPECT_TRUE(sections.keys().empty());
    EXPECT_FALSE(defaults.object(key).has_value());
}

TEST_F(PaletteCollapsedSectionsTest, ANewStackStartsFromTheStoredValueWhenItIsAnArrayOfStrings) {
    defaults.set(key, Value(Value::Array{Value("Grain"), Value("Color")}));
    EXPECT_TRUE(PaletteCollapsedSections(key, defaults).isCollapsed(grain));

    // In the first case one number among the strings makes the whole array unusable; "Grain" is
    // not salvaged from it.
    for (const Value& unusable : {Value(Value::Array{Value("Grain"), Value(3)}), Value("Grain"), Value(true)}) {
        defaults.set(key, unusable);
        PaletteCollapsedSections sections(key, defaults);
        EXPECT_TRUE(sections.keys().empty());
        // The next fold overwrites the unusable value.
        sections.setExpanded(color, false);
        EXPECT_EQ(stored(), (std::vector<std::string>{"Color"}));
    }
}

TEST_F(PaletteCollapsedSectionsTest, WithoutAKeyFoldingWorksButNothingIsStored) {
    PaletteCollapsedSections sections(std::nullopt, defaults);
    sections.setExpanded(color, false);
    EXPECT_FALSE(sections.isVisible(color, false));
    EXPECT_TRUE(defaults.dictionaryRepresentation().empty());
}

}  // namespace
}  // namespace vt
