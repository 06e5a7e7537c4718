// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Undo/UndoManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vt::platform {
namespace {

// A value whose every change registers the change back, as model code does.
struct Model {
    UndoManager manager;
    int value = 0;
    std::vector<std::string> log;

    // Undoing calls this method again, and the change it registers meanwhile goes to the redo
    // stack. The name is passed along so that the redo item carries it too.
    void set(int next, const std::string& name) {
        const int previous = value;
        value = next;
        log.push_back(std::to_string(next));
        // The closure holds this, so a Model must stay where it is while its manager has steps.
        manager.registerUndo([this, previous, name] { set(previous, name); });
        manager.setActionName(name);
    }
};

TEST(UndoManager, UndoAndRedoWalkTheStacksWithTheirNames) {
    Model model;
    EXPECT_EQ(model.manager.undoMenuItemTitle(), "Undo");
    EXPECT_EQ(model.manager.redoMenuItemTitle(), "Redo");
    EXPECT_FALSE(model.manager.canUndo());

    model.set(1, "Set Rating");
    model.set(2, "Rotate");
    EXPECT_EQ(model.manager.undoMenuItemTitle(), "Undo Rotate");
    model.manager.undo();
    EXPECT_EQ(model.value, 1);
    EXPECT_EQ(model.manager.undoMenuItemTitle(), "Undo Set Rating");
    EXPECT_EQ(model.manager.redoMenuItemTitle(), "Redo Rotate");
    model.manager.redo();
    EXPECT_EQ(model.value, 2);
    EXPECT_EQ(model.manager.undoMenuItemTitle(), "Undo Rotate");
    EXPECT_FALSE(model.manager.canRedo());

    // A new action after an undo forgets what could be redone.
    model.manager.undo();
    model.set(5, "Change");
    EXPECT_FALSE(model.manager.canRedo());
    // Back from 5 to 1, then to 0: the undone Rotate is gone, but Set Rating below it survived the
    // new action.
    model.manager.undo();
    model.manager.undo();
    EXPECT_EQ(model.value, 0);
    EXPECT_FALSE(model.manager.canUndo());
    EXPECT_EQ(model.manager.redoCount(), 2u);
}

TEST(UndoManager, AGroupIsOneStepAndLevelsDropTheOldest) {
    Model model;
    model.manager.beginUndoGrouping();
    model.set(1, "Paste Settings");
    model.set(2, "Paste Settings");
    model.manager.endUndoGrouping();
    EXPECT_EQ(model.manager.undoCount(), 1u);
    model.manager.undo();
    EXPECT_EQ(model.value, 0);  // both changes, newest first
    EXPECT_EQ(model.log, (std::vector<std::string>{"1", "2", "1", "0"}));
    // The redo replays the group in its first order, 1 and then 2, so it ends at 2.
    model.manager.redo();
    EXPECT_EQ(model.value, 2);

    model.manager.setLevelsOfUndo(3);
    // Five steps with room for three: the pasted group and steps 10 and 11 drop out. Undoing 14,
    // 13 and 12 ends at 11, the value before step 12, and not at 2.
    for (int i = 10; i < 15; ++i) model.set(i, "Step " + std::to_string(i));
    EXPECT_EQ(model.manager.undoCount(), 3u);
    while (model.manager.canUndo()) model.manager.undo();
    EXPECT_EQ(model.value, 11);
}

}  // namespace
}  // namespace vt::platform
