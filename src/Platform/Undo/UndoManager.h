// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vt::platform {

// The undo and redo stacks of one window, as named groups of actions. Model code registers,
// for each change it makes, the action that takes the change back; the Edit menu shows the
// names and runs undo() and redo(). Main thread only.
//
// An action registered while undo() runs lands on the redo stack, while redo() runs on the
// undo stack; any other registration goes onto the undo stack and empties the redo stack.
// Registrations outside beginUndoGrouping()/endUndoGrouping() form a group of their own.
class UndoManager {
public:
    using Action = std::function<void()>;

    UndoManager() = default;
    UndoManager(const UndoManager&) = delete;
    UndoManager& operator=(const UndoManager&) = delete;

    void registerUndo(Action action);
    // Names the open group, else the group registered last (the top of the stack that the
    // last registration went to).
    void setActionName(std::string name);

    void beginUndoGrouping();
    // Closes the innermost group; the outermost one goes onto its stack when it has actions.
    void endUndoGrouping();
    int groupingLevel() const { return static_cast<int>(open_.size()); }

    bool canUndo() const { return !undoStack_.empty(); }
    bool canRedo() const { return !redoStack_.empty(); }
    // Runs the newest undo group's actions, newest first. Open groups are closed first.
    void undo();
    void redo();
    bool isUndoing() const { return undoing_; }
    bool isRedoing() const { return redoing_; }

    // The name of the group that undo() or redo() would run; empty when none or unnamed.
    std::string undoActionName() const;
    std::string redoActionName() const;
    // "Undo" or "Redo", followed by a blank and the action name when there is one.
    std::string undoMenuItemTitle() const;
    std::string redoMenuItemTitle() const;

    // The most groups each stack keeps, the oldest dropped first; 0 keeps every group.
    int levelsOfUndo() const { return levels_; }
    void setLevelsOfUndo(int levels);

    std::size_t undoCount() const { return undoStack_.size(); }
    std::size_t redoCount() const { return redoStack_.size(); }

private:
    struct Group {
        std::string name;
        std::vector<Action> entries;
    };
    using Stack = std::deque<Group>;

    // A finished group of an ordinary registration: onto the undo stack, emptying redo.
    void commitGroup(Group group);
    void push(Stack& stack, Group group);
    void trim(Stack& stack);
    void closeOpenGroups();
    void run(Stack& from, Stack& to, bool& flag);

    Stack undoStack_;
    Stack redoStack_;
    std::vector<Group> open_;
    // The group collecting what an undo or redo registers.
    std::optional<Group> collecting_;
    // The stack that received the last group, for setActionName.
    Stack* lastStack_ = nullptr;
    int levels_ = 0;
    bool undoing_ = false;
    bool redoing_ = false;
};

}  // namespace vt::platform
