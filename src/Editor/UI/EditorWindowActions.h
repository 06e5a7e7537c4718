// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>

namespace vt {

class EditorWindowController;

// Save Alias, Cancel and a dropped sidecar of an editor window. Main thread; Save Alias
// makes the alias and writes its sidecar on a global user-initiated queue.
namespace EditorWindowActions {

// Takes the settings and the image now, so that later edits do not reach the alias.
void saveAlias(EditorWindowController& controller);
// Puts back the settings the window opened with and closes the window.
void cancelEditing(EditorWindowController& controller);
void applyDroppedXMP(EditorWindowController& controller, const std::filesystem::path& dropped);

}  // namespace EditorWindowActions

}  // namespace vt
