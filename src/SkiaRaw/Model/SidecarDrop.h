// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace vt {

// The first dropped file whose extension is "xmp" or "acr" in any case: the sidecar a drop on
// the edit view offers its owner. None when no file qualifies.
std::optional<std::filesystem::path> pbSidecarDropCandidate(const std::vector<std::filesystem::path>& files);

}  // namespace vt
