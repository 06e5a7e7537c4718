// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaGrid/Host/GridMenu.h"

#include <filesystem>
#include <vector>

namespace vt {

// The share items of a folder tile's menu, acting through the process-wide sharing flows.
std::vector<GridMenuItem> gridFolderShareMenuItems(const std::filesystem::path& folder);

}  // namespace vt
