// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <functional>
#include <system_error>

namespace vt {

// Opens the listing of one folder; the walk calls it for the root and every folder it enters.
using OpenFolderListing =
    std::function<std::filesystem::directory_iterator(const std::filesystem::path&, std::error_code&)>;

// The listing as the file system gives it, permission-denied folders read as empty.
std::filesystem::directory_iterator openFolderListing(const std::filesystem::path& folder, std::error_code& error);

enum class TreeStep { next, descend, stop };

// Hands every entry below `root` to `visit`, depth first; the walk enters an entry only when
// `visit` answers `descend`, and ends when it answers `stop` (the result is then false).
// A folder that cannot be opened or read to its end (removed meanwhile, an I/O error, no
// descriptors left) is logged and passed over: the rest of the tree is still walked.
bool walkFolderTree(const std::filesystem::path& root, const std::function<TreeStep(const std::filesystem::path&)>& visit,
                    const OpenFolderListing& open = openFolderListing);

}  // namespace vt
