// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <vector>

namespace vt {

class EditorWindowController;

// Moving an editor window to the previous (step < 0) or next (step > 0) RAW image of the
// stepping list without closing it: the image it leaves is persisted and gets a history
// version when it changed, exactly as at a close; the window is registered under the new
// image, loads it into the same edit view with its own sidecar settings, and the browser's
// selection follows on the next main-queue turn. When the neighbour is open in another
// window of the same engine, that window comes forward instead. Main thread only.
void navigateEditorWindow(EditorWindowController& controller, int step);

// The stepping list of an image from the shared browser model.
std::vector<std::filesystem::path> navigationURLs(const std::filesystem::path& image);

}  // namespace vt
