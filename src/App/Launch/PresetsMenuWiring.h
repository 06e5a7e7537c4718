// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <vector>

namespace vt::launch {

// The images a browser command acts on: the multi-selection when there is one, else the
// selected image, else none. Main thread.
std::vector<std::filesystem::path> browserActionTargets();

// Fills the Presets menu's browser services and the hover preview's selected image, and
// rebuilds the menu whenever the favourites or the open folder change. Once, at launch.
void connectPresetsMenu();

}  // namespace vt::launch
