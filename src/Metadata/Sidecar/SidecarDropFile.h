// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace vt {

// The sidecar a drop of files offers: the first file whose extension is "xmp" or "acr", in
// any letter case. None when no file qualifies. The grid's and the editor's drops share it,
// so both take the same files.
std::optional<std::filesystem::path> sidecarFileOfDrop(const std::vector<std::filesystem::path>& files);

}  // namespace vt
