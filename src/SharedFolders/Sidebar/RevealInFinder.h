// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>

namespace vt {

// Shows the file manager with this one file or folder selected.
void revealInFinder(const std::filesystem::path& url);

}  // namespace vt
