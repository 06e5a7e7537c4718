// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Items/ImageFile.h"

#include <vector>

namespace vt {

class FolderManager;

// Makes every browser window show the full-screen image view over its content while the
// window's showFullscreen state is on (double-click or Space on a photo).
void installFullscreenImageLayer();

// The photos the view walks: the open folder's images in the order the grid shows them.
std::vector<ImageFile> fullscreenWalkOrder(FolderManager& folderManager);

}  // namespace vt
