// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <vector>

namespace vt {

// The photos "Publish Folder Online…" offers for a folder: its direct, visible image files
// in file-browser name order; empty when it has none or cannot be listed. Any thread.
std::vector<std::filesystem::path> publishFolderImages(const std::filesystem::path& folder);

}  // namespace vt
