// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/Menus/MenuHoverPreview.h"

#include "Editor/Settings/EditorPayloadBridge.h"
#include "EditorTestSupport.h"
#include "FakeSettingsView.h"
#include "Presets/PresetsStore/RawDevelopPresets.h"
#include "support/BufferedLogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

namespace fs = std::filesystem;
using Action = EditorMenuItem::Action;
using RawDevelopClipboard::Payload;

// Drives the previews that appear while the pointer moves through the presets and LUT menus. A
// test opens a hover period with beginPresetsMenu() or beginLUTMenu(), highlights items and closes
// the menu, then checks that the view shows the item or is back at its earlier state. Presets are
// applied as whole payloads through a callback that counts its calls, while LUTs are set directly
// on the view. The payload made here fills slot 0, the one the preset tests watch.
Payload exposure(double value) {
    Payload payload;
    payload.values[0] = value;
    return payload;
}

class MenuHoverPreviewTest : public testing::Test {
protected:
    test::FakeSettingsView view;
    int applies = 0;
    // Refers to view and uses applies, so both must stay declared above it. Previews and restores
    // both come through this callback, which is why the tests can count them together.
    MenuHoverPreview hover{view, [this](const Payload& p) {
                               ++applies;
                               applyPayload(view, p);
                           }};

    void SetUp() override {
        // The presets folder is shared between tests, so files left by another one are removed
        // before and after each run.
        fs::remove_all(RawDevelopPresets::folder());
        view.lutPathValue = "/lib/Teal.cube";
        view.lutNameValue = "Teal";
        view.lutResolved = "/lib/Teal.cube";
    }
    void TearDown() override { fs::remove_all(RawDevelopPresets::folder()); }

    static EditorMenuItem preset(const std::string& name, double value) {
        EXPECT_TRUE(RawDevelopPresets::save(name, exposure(value)));
        // The item carries the path of the stored file, and hovering reads the preset from there.
        return EditorMenuItem::make(name, Action::presetApply,
                                    (RawDevelopPresets::folder() / RawDevelopPresets::fileName(name)).string());
    }
    std::vector<std::optional<std::string>> lut() const { return {view.lutPathValue, view.lutNameValue, view.lutResolved}; }
};

TEST_F(MenuHoverPreviewTest, PresetsPreviewOneAfterTheOtherAndTheCloseRestores) {
    const EditorMenuItem warm = preset("Warm", 1.5), cold = preset("Cold", -2);
    view.values[0] = 0.25;
    hover.beginPresetsMenu(currentPayload(view));
    EXPECT_EQ(applies, 0);  // opening changes nothing

    hover.willHighlightItem(&warm);
    EXPECT_DOUBLE_EQ(view.values[0], 1.5);
    hover.willHighlightItem(&cold);  // straight to the next preset
    EXPECT_DOUBLE_EQ(view.values[0], -2);
    // One call for each preset: the opening settings are not put back between the two.
    EXPECT_EQ(applies, 2);

    const EditorMenuItem save = EditorMenuItem::make("Save preset…", Action::presetSave);
    // An item that is not a preset ends the preview, which costs the third call.
    hover.willHighlightItem(&save);
    EXPECT_DOUBLE_EQ(view.values[0], 0.25);
    EXPECT_FALSE(hover.presetHoverActive());
    hover.willHighlightItem(nullptr);
    EXPECT_EQ(applies, 3);  // nothing shown: nothing to put back

    hover.willHighlightItem(&warm);
    hover.menuDidClose();
    EXPECT_DOUBLE_EQ(view.values[0], 0.25);
    EXPECT_FALSE(hover.presetHoverSnapshot());

    // With no hover period nothing happens.
    hover.willHighlightItem(&warm);
    EXPECT_DOUBLE_EQ(view.values[0], 0.25);
    // Three calls so far, one for hovering over Warm and one for the restore on closing make five;
    // the highlight after the close adds none.
    EXPECT_EQ(applies, 5);
}

TEST_F(MenuHoverPreviewTest, AnUnreadablePresetIsLoggedEachTimeAndPutsAPreviewBack) {
    const EditorMenuItem warm = preset("Warm", 1.5);
    test::writeFile(RawDevelopPresets::folder() / "Bad.json", "{ invalid");
    const EditorMenuItem bad =
        EditorMenuItem::make("Bad", Action::presetApply, (RawDevelopPresets::folder() / "Bad.json").string());
    hover.beginPresetsMenu(currentPayload(view));
    hover.willHighlightItem(&warm);
    const auto log = test::bufferedLogLines([&] { hover.willHighlightItem(&bad); });
    EXPECT_TRUE(test::logged(log, "⚠️ preset unreadable: Bad.json"));
    // Back to the exposure from before Warm, not left at its 1.5.
    EXPECT_DOUBLE_EQ(view.values[0], 0);
    EXPECT_FALSE(hover.presetHoverActive());
}

TEST_F(MenuHoverPreviewTest, LUTsPreviewAndTheSavedLUTComesBack) {
    hover.beginLUTMenu();
    const EditorMenuItem none = EditorMenuItem::make("None", Action::lutPicked);
    const EditorMenuItem film = EditorMenuItem::make("film.look", Action::lutPicked, "/lib/film.look.cube");
    const EditorMenuItem choose = EditorMenuItem::make("Choose file…", Action::lutChooseFile);
    const auto saved = lut();

    hover.willHighlightItem(&none);
    // An item without a path previews having no LUT, so the three fields are cleared together.
    EXPECT_EQ(lut(), (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt, std::nullopt}));
    hover.willHighlightItem(&film);
    // The name is the item's title, with the inner ".look" kept, and the path serves as the
    // resolved path too.
    EXPECT_EQ(lut(), (std::vector<std::optional<std::string>>{"/lib/film.look.cube", "film.look", "/lib/film.look.cube"}));
    hover.willHighlightItem(&choose);
    EXPECT_EQ(lut(), saved);
    hover.willHighlightItem(&film);
    hover.menuDidClose();
    EXPECT_EQ(lut(), saved);
    EXPECT_FALSE(hover.lutHoverSaved());

    // A second opening remembers the LUT of that moment.
    view.lutPathValue = "/lib/Other.cube";
    hover.beginLUTMenu();
    // Opening again without a close in between must still leave the current LUT as the saved one.
    hover.beginLUTMenu();
    ASSERT_TRUE(hover.lutHoverSaved());
    EXPECT_EQ(hover.lutHoverSaved()->path, "/lib/Other.cube");
    EXPECT_EQ(applies, 0);  // LUT previews never apply whole records
}

}  // namespace
}  // namespace vt
