// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Files/SharedPaths.h"

namespace vt::platform {

// Takes the list by value so each path can be moved into its own shared allocation; order and
// duplicates are kept.
std::vector<std::shared_ptr<const std::filesystem::path>> sharedPaths(std::vector<std::filesystem::path> paths) {
    std::vector<std::shared_ptr<const std::filesystem::path>> shared;
    shared.reserve(paths.size());
    for (auto& path : paths) shared.push_back(std::make_shared<const std::filesystem::path>(std::move(path)));
    return shared;
}

}  // namespace vt::platform
