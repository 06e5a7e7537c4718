// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Undo/CreatedFile.h"
#include "Browser/Undo/SidecarStep.h"

#include <set>
#include <string>
#include <vector>

namespace vt {

// One undoable user action. Registered in its forward form: each step's target is the state
// after the action and its expected state the one before; created files should exist.
struct UndoGesture {
    std::string actionName;
    // In the order in which the sidecars were first recorded.
    std::vector<SidecarStep> steps;
    std::vector<CreatedFile> created;

    // The way back: target and expected swapped, `shouldExist` flipped, the same Trash slots.
    UndoGesture inverted() const;
    bool isEmpty() const { return steps.empty() && created.empty(); }
    // Every digest the steps name, target and expected.
    std::set<std::string> blobs() const;
};

}  // namespace vt
