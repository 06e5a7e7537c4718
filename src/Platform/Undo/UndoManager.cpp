// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Undo/UndoManager.h"

#include <algorithm>

namespace vt::platform {

// Keeps undo and redo as two stacks of action groups and routes each new action by state: into the
// innermost open group, else into the group collected by a running undo or redo, else into a group
// of its own. Closing the outermost open group sends its actions the same way. run() serves both
// directions by swapping the stacks, so what the actions register while they run becomes the way
// back.
void UndoManager::registerUndo(Action action) {
    if (!open_.empty()) {
        open_.back().entries.push_back(std::move(action));
    } else if (collecting_) {
        collecting_->entries.push_back(std::move(action));
    } else {
        Group group;
        group.entries.push_back(std::move(action));
        commitGroup(std::move(group));
    }
}

void UndoManager::setActionName(std::string name) {
    if (!open_.empty())
        open_.front().name = std::move(name);
    else if (collecting_)
        collecting_->name = std::move(name);
    else if (lastStack_ && !lastStack_->empty())
        lastStack_->back().name = std::move(name);
}

void UndoManager::beginUndoGrouping() { open_.emplace_back(); }

void UndoManager::endUndoGrouping() {
    if (open_.empty()) return;
    // A nested group is folded into the one around it, in order, and lends its name only if the
    // outer one has none. With two levels open, the first call merges and the second commits.
    Group inner = std::move(open_.back());
    open_.pop_back();
    if (!open_.empty()) {
        Group& outer = open_.back();
        for (Action& entry : inner.entries) outer.entries.push_back(std::move(entry));
        if (outer.name.empty()) outer.name = std::move(inner.name);
        return;
    }
    // An empty group is dropped here, so it does not clear the redo stack.
    if (inner.entries.empty()) return;
    // During undo or redo the group joins the collected one instead of being committed, which
    // would clear the redo stack.
    if (collecting_) {
        for (Action& entry : inner.entries) collecting_->entries.push_back(std::move(entry));
        if (!inner.name.empty()) collecting_->name = std::move(inner.name);
        return;
    }
    commitGroup(std::move(inner));
}

void UndoManager::commitGroup(Group group) {
    push(undoStack_, std::move(group));
    redoStack_.clear();
}

void UndoManager::push(Stack& stack, Group group) {
    stack.push_back(std::move(group));
    trim(stack);
    lastStack_ = &stack;
}

void UndoManager::trim(Stack& stack) {
    if (levels_ <= 0) return;
    while (stack.size() > static_cast<std::size_t>(levels_)) stack.pop_front();
}

void UndoManager::closeOpenGroups() {
    while (!open_.empty()) endUndoGrouping();
}

void UndoManager::undo() { run(undoStack_, redoStack_, undoing_); }

void UndoManager::redo() { run(redoStack_, undoStack_, redoing_); }

void UndoManager::run(Stack& from, Stack& to, bool& flag) {
    // An action that calls undo() or redo() itself has no effect.
    if (undoing_ || redoing_) return;
    closeOpenGroups();
    if (from.empty()) return;
    // The group leaves its stack before its actions run, so what they register cannot disturb it.
    Group group = std::move(from.back());
    from.pop_back();

    // What the actions register is the way back, named after the group unless they say.
    flag = true;
    collecting_ = Group{group.name, {}};
    for (auto entry = group.entries.rbegin(); entry != group.entries.rend(); ++entry) (*entry)();
    Group reverse = std::move(*collecting_);
    collecting_.reset();
    flag = false;
    // If the actions registered nothing, there is no way back to offer.
    if (!reverse.entries.empty()) push(to, std::move(reverse));
}

std::string UndoManager::undoActionName() const { return undoStack_.empty() ? std::string() : undoStack_.back().name; }

std::string UndoManager::redoActionName() const { return redoStack_.empty() ? std::string() : redoStack_.back().name; }

std::string UndoManager::undoMenuItemTitle() const {
    const std::string name = undoActionName();
    return name.empty() ? "Undo" : "Undo " + name;
}

std::string UndoManager::redoMenuItemTitle() const {
    const std::string name = redoActionName();
    return name.empty() ? "Redo" : "Redo " + name;
}

void UndoManager::setLevelsOfUndo(int levels) {
    // Negative limits become 0, which trim() treats as unlimited.
    levels_ = std::max(levels, 0);
    trim(undoStack_);
    trim(redoStack_);
}

}  // namespace vt::platform
