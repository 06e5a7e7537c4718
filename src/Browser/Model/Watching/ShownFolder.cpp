// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Model/Watching/ShownFolder.h"

#include <system_error>
#include <utility>

namespace vt {

namespace fs = std::filesystem;

namespace {

// An existing file is shown alone, from its folder.
fs::path folderShownFor(const fs::path& directory) {
    std::error_code error;
    const auto status = fs::status(directory, error);
    // For an existing /a/b.jpg this gives /a; a path that is missing or cannot be examined stays
    // as it is.
    return !error && fs::exists(status) && !fs::is_directory(status) ? directory.parent_path() : directory;
}

}  // namespace

std::optional<ShownFolder::Change> ShownFolder::show(const std::optional<URL>& directory) {
    std::optional<URL> folder;
    if (directory) folder = folderShownFor(*directory);
    // Moving between a folder and an image inside it lands here, so background work for that
    // folder stays current.
    if (folder == folder_) return std::nullopt;
    // The first folder shown also advances the generation, although no change is returned for it.
    generation_->fetch_add(1);
    std::optional<URL> left = std::exchange(folder_, folder);
    if (!left) return std::nullopt;
    return Change{std::move(*left), folder.value_or(URL())};
}

}  // namespace vt
