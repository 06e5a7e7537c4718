// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/Menus/DevelopPresetsMenuModel.h"
#include "Editor/Menus/LUTMenuModel.h"
#include "Editor/Menus/OFXPluginMenuModel.h"

#include "EditorTestSupport.h"
#include "support/BufferedLogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

namespace fs = std::filesystem;
using Action = EditorMenuItem::Action;

// Each row as "title", "-" for a separator, with "✓" for a marked row and "(off)" for a
// disabled one.
std::vector<std::string> rows(const std::vector<EditorMenuItem>& items) {
    // Flattening the items to strings lets a test compare a whole menu in one step, and a mismatch
    // prints readable rows.
    std::vector<std::string> out;
    for (const EditorMenuItem& item : items) {
        if (item.separator) {
            out.push_back("-");
            continue;
        }
        // The mark comes before the disabled note, so a row with both would read "Teal ✓ (off)".
        out.push_back(item.title + (item.checked ? " ✓" : "") + (item.enabled() ? "" : " (off)"));
    }
    return out;
}

TEST(LUTMenuModel, ListsTheLibraryAndMarksTheViewsLUT) {
    const std::vector<fs::path> library = {"/lib/Teal.cube", "/lib/film a.cube", "/lib/film.look.cube"};
    struct Case {
        const char* what;
        std::optional<std::string> path, name;
        std::vector<std::string> expected;
    };
    // A name is compared without case, outer blanks or the .cube ending, and it wins over the
    // path: " Film A.CUBE " marks "film a" although the path says other.cube. Without a name the
    // file name of the path decides, its folder being ignored. "None" is marked when there is no
    // path, so a name alone marks two rows. "Remove LUT" appears as soon as either is set.
    const std::vector<Case> cases = {
        {"no LUT", std::nullopt, std::nullopt,
         {"None ✓", "-", "Teal", "film a", "film.look", "-", "Choose file…"}},
        {"by name, any case", "/x/other.cube", " Film A.CUBE ",
         {"None", "-", "Teal", "film a ✓", "film.look", "-", "Choose file…", "Remove LUT"}},
        {"by path only", "/Volumes/Grades/teal.cube", std::nullopt,
         {"None", "-", "Teal ✓", "film a", "film.look", "-", "Choose file…", "Remove LUT"}},
        {"name without path", std::nullopt, "Teal",
         {"None ✓", "-", "Teal ✓", "film a", "film.look", "-", "Choose file…", "Remove LUT"}},
    };
    for (const Case& c : cases) EXPECT_EQ(rows(buildLUTMenu(library, c.path, c.name)), c.expected) << c.what;

    const auto items = buildLUTMenu(library, std::nullopt, std::nullopt);
    // Rows count separators: 0 is None, 1 a separator, 2 to 4 the library, 5 a separator, 6 the
    // file chooser.
    EXPECT_EQ(items[4].representedObject, "/lib/film.look.cube");
    EXPECT_EQ(items[4].action, Action::lutPicked);
    // Picking a row without a path is what clears the LUT, so None must not carry one.
    EXPECT_FALSE(items[0].representedObject);
    EXPECT_EQ(items[6].action, Action::lutChooseFile);

    // An empty library gets a disabled placeholder row. The LUT in use is not in the library, but
    // it can still be removed.
    EXPECT_EQ(rows(buildLUTMenu({}, "/x/a.cube", std::nullopt)),
              (std::vector<std::string>{"None", "-", "No base LUTs installed (off)", "-", "Choose file…", "Remove LUT"}));
}

TEST(OFXPluginMenuModel, NoneThenThePluginsWithTheViewsMarked) {
    // The second plug-in has no identifier and gets no row; the third has no label and is shown by
    // its identifier.
    const ValueArray two = {Value(ValueMap{{"identifier", Value("org.a")}, {"label", Value("Film A")}}),
                            Value(ValueMap{{"label", Value("No identifier")}}),
                            Value(ValueMap{{"identifier", Value("org.b")}})};
    EXPECT_EQ(rows(buildOFXPluginMenu(two, "org.b", false)), (std::vector<std::string>{"None", "-", "Film A", "org.b ✓"}));
    EXPECT_EQ(rows(buildOFXPluginMenu(two, std::nullopt, false)), (std::vector<std::string>{"None ✓", "-", "Film A", "org.b"}));
    // A plug-in that is no longer installed marks nothing, not even None, since the view still
    // names one.
    EXPECT_EQ(rows(buildOFXPluginMenu(two, "org.gone", false)), (std::vector<std::string>{"None", "-", "Film A", "org.b"}));
    EXPECT_EQ(rows(buildOFXPluginMenu({}, "org.a", false)), (std::vector<std::string>{"None"}));
    // With the last argument set and no plug-ins, the menu explains what is missing and offers the
    // download; with false, the line above gets None alone, without a separator.
    EXPECT_EQ(rows(buildOFXPluginMenu({}, std::nullopt, true)),
              (std::vector<std::string>{"None ✓", "-", "Film engine not installed (off)", "Download the film engine…"}));
    EXPECT_EQ(buildOFXPluginMenu(two, std::nullopt, false)[2].representedObject, "org.a");
}

class DevelopPresetsMenuTest : public testing::Test {
protected:
    // The presets folder lies outside the fixture, so files left by another test would otherwise
    // show up in the list.
    void SetUp() override { fs::remove_all(RawDevelopPresets::folder()); }
    void TearDown() override { fs::remove_all(RawDevelopPresets::folder()); }
};

TEST_F(DevelopPresetsMenuTest, WithoutPresetsOnlySaving) {
    // The applied preset "Warm" does not exist, so it gets no row, and there is no Manage entry
    // because nothing can be deleted.
    EXPECT_EQ(rows(buildDevelopPresetsMenu(RawDevelopPresets::list(), "Warm")),
              (std::vector<std::string>{"No saved presets (off)", "-", "Save preset…"}));
}

TEST_F(DevelopPresetsMenuTest, PresetsNewestFirstAppliedMarkedAndOnesTurnedUnreadableKeptAndLogged) {
    ASSERT_TRUE(RawDevelopPresets::save("Cold", {}));
    test::writeFile(RawDevelopPresets::folder() / "Broken.json", "{ not json");
    ASSERT_TRUE(RawDevelopPresets::save("Warm", {}));
    // Sets the modification times by hand. The files are created almost at the same moment, so
    // their real times would not give a dependable order.
    const auto age = [](const fs::path& file, int minutes) {
        fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::minutes(minutes));
    };
    age(RawDevelopPresets::folder() / "Cold.json", 30);
    age(RawDevelopPresets::folder() / "Broken.json", 20);
    age(RawDevelopPresets::folder() / "Warm.json", 10);
    // A picture with the preset's file name becomes the image of its row; Cold has none and shows
    // no image.
    test::writeFile(RawDevelopPresets::folder() / "Warm.png", "png bytes");

    // A file that is no preset is not listed; one that stops being readable after the
    // listing keeps its row and is logged.
    const std::vector<RawDevelopPresets::Entry> presets = RawDevelopPresets::list();
    // Rewriting makes Cold the newest file on disk, yet it stays second below, because the order
    // comes from the listing taken before.
    test::writeFile(RawDevelopPresets::folder() / "Cold.json", "{ cut short");
    std::vector<EditorMenuItem> items;
    const auto log = test::bufferedLogLines([&] { items = buildDevelopPresetsMenu(presets, "Cold"); });
    EXPECT_EQ(rows(items), (std::vector<std::string>{"Warm", "Cold ✓", "-", "Save preset…", "-", "Manage"}));
    EXPECT_TRUE(test::logged(log, "⚠️ preset unreadable: Cold.json"));
    EXPECT_FALSE(test::logged(log, "⚠️ preset unreadable: Warm.json"));
    EXPECT_FALSE(test::logged(log, "Broken.json"));
    EXPECT_EQ(items[0].image, RawDevelopPresets::folder() / "Warm.png");
    EXPECT_EQ(items[0].imageHeight, 28);
    EXPECT_FALSE(items[1].image);
    EXPECT_EQ(items[1].action, Action::presetApply);
    EXPECT_EQ(items[1].representedObject, (RawDevelopPresets::folder() / "Cold.json").string());
    // The rows of the submenu follow the same order as the presets above, and each carries the
    // file to delete, so a title need not be unique.
    EXPECT_EQ(rows(items[5].submenu), (std::vector<std::string>{"Delete \u201CWarm\u201D", "Delete \u201CCold\u201D"}));
    EXPECT_EQ(items[5].submenu[1].action, Action::presetDelete);
    EXPECT_EQ(items[5].submenu[1].representedObject, (RawDevelopPresets::folder() / "Cold.json").string());

    // Without an applied preset the same row loses its mark.
    EXPECT_EQ(rows(buildDevelopPresetsMenu(presets, std::nullopt))[1], "Cold");
}

}  // namespace
}  // namespace vt
