// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/UI/MainMenuBar.h"
#include "Platform/Undo/UndoManager.h"
#include "support/UITestApplication.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <gtest/gtest.h>

namespace vt {
namespace {

// Undo and Redo are named after the action they take back, which can carry the names of
// files and presets: they show as typed when the menu opens, "&" included.
TEST(MainMenuBar, UndoAndRedoTitlesShowActionNamesAsTyped) {
    test::uiTestApplication();
    MainMenuServices services;
    auto manager = std::make_shared<platform::UndoManager>();
    services.undoManager = [&] { return manager; };
    QMenuBar bar;
    populateMenuBar(bar, buildMainMenu(services));
    QMenu* edit = nullptr;
    for (QAction* action : bar.actions())
        if (action->text() == QStringLiteral("Edit")) edit = action->menu();
    ASSERT_NE(edit, nullptr);

    manager->registerUndo([&] { manager->registerUndo([] {}); });
    manager->setActionName("Rename \u201cR&D.jpg\u201d");
    emit edit->aboutToShow();
    EXPECT_EQ(edit->actions().at(0)->iconText(), QString::fromUtf8("Undo Rename \u201cR&D.jpg\u201d"));
    manager->undo();
    emit edit->aboutToShow();
    EXPECT_EQ(edit->actions().at(1)->iconText(), QString::fromUtf8("Redo Rename \u201cR&D.jpg\u201d"));
}

}  // namespace
}  // namespace vt
