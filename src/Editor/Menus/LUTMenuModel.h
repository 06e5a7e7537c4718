// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Editor/Menus/EditorMenuItem.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// The editor window's LUT menu: "None", the library's LUTs with the view's LUT marked,
// "Choose file…" and, while a LUT is set, "Remove LUT".
std::vector<EditorMenuItem> buildLUTMenu(const std::vector<std::filesystem::path>& library,
                                         const std::optional<std::string>& lutPath,
                                         const std::optional<std::string>& lutName);

}  // namespace vt
