// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <memory>
#include <vector>

namespace vt::platform {

// Each path moved into a shared value, for work that takes paths either way: callers that
// already hold shared paths pass those, the rest pass copies through this.
std::vector<std::shared_ptr<const std::filesystem::path>> sharedPaths(std::vector<std::filesystem::path> paths);

}  // namespace vt::platform
