// SPDX-License-Identifier: GPL-3.0-or-later
#include "Editor/Actions/DevelopMenuActions.h"

#include "Editor/Session/RawEngine.h"
#include "EditorTestSupport.h"
#include "FakeSettingsView.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Platform/Dispatch/MainQueue.h"
#include "support/BufferedLogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

namespace fs = std::filesystem;
using Action = EditorMenuItem::Action;

// Picks menu items through DevelopMenuActions on a real editing session and checks the effect on a
// fake settings view, the sidecar file, the log and the number of beeps. Sidecar writes go through
// a queue, so a test calls settle before it reads the file or closes the log capture. The presets
// folder is shared by the tests and is emptied before and after each one.
class DevelopMenuActionsTest : public testing::Test {
protected:
    test::TempDir dir;
    fs::path image = dir / "IMG_0001.CR3";
    test::FakeSettingsView view;
    std::shared_ptr<RawEditSession> session;
    int beeps = 0;
    // Declared last because it is built from the session and the view: members are destroyed in
    // reverse order, so it goes before them.
    std::unique_ptr<DevelopMenuActions> actions;

    void SetUp() override {
        fs::remove_all(RawDevelopPresets::folder());
        test::writeFile(image, "raw");
        // Drops what the sidecar cache may hold for this path before the session reads it.
        XMPSidecarManager::invalidate(image);
        session = RawEditSession::make(RawEngine::own, image, view);
        session->loadSidecarSettings();
        // Runs what loading left on the main queue, so that it cannot arrive in the middle of a
        // test.
        platform::MainQueue::drain();
        actions = std::make_unique<DevelopMenuActions>(*session, view, [this] { ++beeps; });
    }
    // Sidecar writes still queued would land in the next test's folder and log.
    void TearDown() override {
        settle();
        fs::remove_all(RawDevelopPresets::folder());
    }

    static void settle() {
        // Work can hop between the sidecar queue and the main queue, so both are emptied in turn,
        // three times over. The empty sync block returns once the work queued ahead of it has run.
        for (int i = 0; i < 3; ++i) {
            rawEditXMPQueue(RawEngine::own)->sync([] {});
            platform::MainQueue::drain();
        }
    }
    fs::path sidecar() const { return dir / "IMG_0001.xmp"; }
    static EditorMenuItem presetItem(const std::string& title, const fs::path& file) {
        return EditorMenuItem::make(title, Action::presetApply, file.string());
    }
};

TEST_F(DevelopMenuActionsTest, ApplyingAPresetNamesItWritesTheSidecarAndLogs) {
    RawDevelopClipboard::Payload warm;
    // Slot 1 is the temperature, as the crs:Temperature property checked below shows.
    warm.values[1] = 25;
    ASSERT_TRUE(RawDevelopPresets::save("Warm inside", warm));
    const auto log = test::bufferedLogLines([&] {
        // The row is titled "Warm" while the file says "Warm inside", so the test can tell which
        // of the two names ends up in the view.
        actions->presetApplyPicked(presetItem("Warm", RawDevelopPresets::folder() / "Warm inside.json"));
        settle();
    });
    EXPECT_DOUBLE_EQ(view.values[1], 25);
    EXPECT_EQ(view.presetName, "Warm");  // the row's title, not the name in the file
    EXPECT_TRUE(test::logged(log, "🎛️ preset applied: \u201CWarm\u201D → IMG_0001.CR3"));
    EXPECT_NE(test::readFile(sidecar()).find("crs:Temperature=\"25\""), std::string::npos);
    EXPECT_EQ(beeps, 0);
}

TEST_F(DevelopMenuActionsTest, AnUnreadablePresetBeepsAndChangesNothing) {
    // The JSON breaks off after the comma.
    test::writeFile(RawDevelopPresets::folder() / "Hand.json", "{\"name\": \"Hand\", ");
    const auto before = view.presetName;
    const auto log = test::bufferedLogLines([&] {
        actions->presetApplyPicked(presetItem("Hand", RawDevelopPresets::folder() / "Hand.json"));
        // An item without a file is refused with a beep as well, which makes two beeps together
        // with the broken file.
        actions->presetApplyPicked(EditorMenuItem::make("No file", Action::presetApply));
        settle();
    });
    EXPECT_EQ(beeps, 2);
    EXPECT_TRUE(test::logged(log, "⚠️ preset unreadable: Hand.json"));
    EXPECT_EQ(view.presetName, before);
    EXPECT_FALSE(fs::exists(sidecar()));
}

TEST_F(DevelopMenuActionsTest, DeletingTheAppliedPresetForgetsItsName) {
    ASSERT_TRUE(RawDevelopPresets::save("Warm", {}));
    ASSERT_TRUE(RawDevelopPresets::save("Cold", {}));
    view.presetName = "Warm";
    // The titles are empty, so the preset is identified by the item's file. Deleting a preset
    // other than the applied one must leave the name in the view.
    actions->presetDeletePicked(
        EditorMenuItem::make("", Action::presetDelete, (RawDevelopPresets::folder() / "Cold.json").string()));
    EXPECT_EQ(view.presetName, "Warm");
    actions->presetDeletePicked(
        EditorMenuItem::make("", Action::presetDelete, (RawDevelopPresets::folder() / "Warm.json").string()));
    EXPECT_FALSE(view.presetName);
    EXPECT_TRUE(RawDevelopPresets::list().empty());
    EXPECT_EQ(beeps, 0);
}

TEST_F(DevelopMenuActionsTest, LUTPicksSetOrClearTheLUTAndPersistOnlyChanges) {
    const auto log = test::bufferedLogLines([&] {
        // No LUT is set yet, so removing it leaves the settings as they were, and the write is
        // skipped without creating a sidecar.
        actions->lutMenuItemPicked(EditorMenuItem::make("Remove LUT", Action::lutPicked));
        settle();
    });
    EXPECT_TRUE(test::logged(log, "💾 persist: skipped (signature unchanged)"));
    EXPECT_FALSE(fs::exists(sidecar()));

    // Just the last extension is dropped for the name: "film.look.cube" becomes "film.look".
    actions->lutMenuItemPicked(EditorMenuItem::make("film.look", Action::lutPicked, "/lib/film.look.cube"));
    EXPECT_EQ(view.lutPathValue, "/lib/film.look.cube");
    EXPECT_EQ(view.lutNameValue, "film.look");
    EXPECT_EQ(view.lutResolved, "/lib/film.look.cube");

    // A file picked outside the menu has no row title, so its name comes from the file name.
    actions->lutFileChosen("/Volumes/Grades/Kodak 2383.cube");
    settle();
    EXPECT_EQ(view.lutNameValue, "Kodak 2383");
    EXPECT_EQ(view.lutResolved, "/Volumes/Grades/Kodak 2383.cube");
    EXPECT_NE(test::readFile(sidecar()).find("Kodak 2383"), std::string::npos);

    // It is the missing path that clears the LUT, whatever the title: "None" here, "Remove LUT"
    // above.
    actions->lutMenuItemPicked(EditorMenuItem::make("None", Action::lutPicked));
    // One check for three optionals: it holds when path, name and resolved path are all empty.
    EXPECT_FALSE(view.lutPathValue || view.lutNameValue || view.lutResolved);
}

}  // namespace
}  // namespace vt
