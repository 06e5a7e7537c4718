// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace vt {

// The tooltip of the item count in the main window's toolbar: what the folder holds besides
// the images shown, and why the sidebar's count differs.
std::string itemCountTooltip(int folderCount, int sidecarCount, int otherFileCount, int shownImageCount);

}  // namespace vt
