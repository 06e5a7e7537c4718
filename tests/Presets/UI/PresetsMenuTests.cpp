// SPDX-License-Identifier: GPL-3.0-or-later
#include "Presets/PresetsMenu/PresetHoverPreviewCenter.h"
#include "Presets/PresetsStore/RawDevelopPresets.h"
#include "Presets/UI/PresetsMenu.h"
#include "support/UITestApplication.h"
#include "support/TestEnvironment.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

namespace vt {
namespace {

namespace fs = std::filesystem;

// Checks the Presets menu on a bare QMenuBar: where it is inserted, how it lists presets and what
// hovering does. texts turns actions into strings, with "-" for a separator, so a whole menu
// compares in one go. The fixture saves the preset "Warm", supplies a fixed photo path and shares
// one hover center between controller and tests. Tests build a PresetsMenu on that controller and
// emit the QMenu's signals themselves, so no pointer has to move.
QStringList texts(const QList<QAction*>& actions) {
    QStringList result;
    for (const QAction* action : actions) result << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return result;
}

class PresetsMenuViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::uiTestApplication();
        // A failure here is fatal, and GoogleTest then skips the test body, which would otherwise
        // index the action of a preset that was not saved.
        ASSERT_TRUE(RawDevelopPresets::save("Warm", RawDevelopClipboard::Payload()));
        controller.hoverCenter = center;
        controller.services.actionTargets = [] { return std::vector<fs::path>{"/photos/a.jpg"}; };
        center->selectedImage = [] { return std::optional<fs::path>("/photos/a.jpg"); };
        // Returns no picture, so hovering changes the center's state without producing a preview.
        center->renderer = [](const fs::path&, const RawDevelopClipboard::Payload&, int) {
            return std::optional<platform::Picture>();
        };
    }

    // Declared first, the manual clock is in place before the controller and the center are built,
    // and it outlives both.
    test::ManualClockScope clock;
    PresetsMenuController controller;
    std::shared_ptr<PresetHoverPreviewCenter> center = PresetHoverPreviewCenter::make();
};

TEST_F(PresetsMenuViewTest, InstallsAfterGoOnceAndListsThePresets) {
    QMenuBar bar;
    for (const char* title : {"File", "Go", "Window", "Help"}) bar.addMenu(QString::fromLatin1(title));
    PresetsMenu menu(controller);
    menu.install(&bar);
    // The second call must change nothing: five titles on the bar, not six.
    menu.install(&bar);
    EXPECT_EQ(texts(bar.actions()), (QStringList{"File", "Go", "Presets", "Window", "Help"}));
    EXPECT_EQ(texts(menu.menu()->actions()), (QStringList{"Warm", "-", "Add Current Folder to Favorites",
                                                          "Remove Current Folder from Favorites"}));
    EXPECT_TRUE(menu.menu()->actions().at(0)->isEnabled());
}

// Preset names show as typed: Qt would read a single "&" as a shortcut marker and drop it.
TEST_F(PresetsMenuViewTest, ShowsPresetNamesWithAmpersandsAsTyped) {
    for (const char* name : {"Black & White", "R&D"}) ASSERT_TRUE(RawDevelopPresets::save(name, RawDevelopClipboard::Payload()));
    PresetsMenu menu(controller);
    QStringList shown;
    // iconText is the label with shortcut markers stripped: "R&&D" gives "R&D", while an unescaped
    // "R&D" would give "RD".
    for (const QAction* action : menu.menu()->actions()) shown << (action->isSeparator() ? QStringLiteral("-") : action->iconText());
    // Keeps what stands before the first separator, which is the presets. Sorting afterwards makes
    // the check independent of menu order.
    shown = shown.mid(0, shown.indexOf(QStringLiteral("-")));
    shown.sort();
    EXPECT_EQ(shown, (QStringList{"Black & White", "R&D", "Warm"}));
}

TEST_F(PresetsMenuViewTest, HoveringAPresetPreviewsItAndHidingTheMenuEndsIt) {
    PresetsMenu menu(controller);
    emit menu.menu()->aboutToShow();
    // Looked up after aboutToShow, so the pointer stays good even if showing the menu rebuilds its
    // actions.
    QAction* warm = menu.menu()->actions().at(0);
    emit menu.menu()->hovered(warm);
    ASSERT_TRUE(center->highlighted());
    EXPECT_EQ(center->highlighted()->stem(), "Warm");
    const auto generation = center->generation();
    emit menu.menu()->aboutToHide();
    EXPECT_FALSE(center->highlighted());
    EXPECT_GT(center->generation(), generation) << "a render still running is outdated";
}

}  // namespace
}  // namespace vt
