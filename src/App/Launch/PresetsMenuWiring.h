// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <vector>

namespace vt::launch {

// Fills the Presets menu's browser services and the hover preview's selected image, and
// rebuilds the menu whenever the favourites or the open folder change. Once, at launch.
void connectPresetsMenu();

}  // namespace vt::launch
