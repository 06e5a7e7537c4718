// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace vt {

// Opens the listing of one folder; the walk calls it for the root and every folder it enters.
using OpenFolderListing =
    std::function<std::filesystem::directory_iterator(const std::filesystem::path&, std::error_code&)>;

// The listing as the file system gives it, permission-denied folders read as empty.
std::filesystem::directory_iterator openFolderListing(const std::filesystem::path& folder, std::error_code& error);

enum class TreeStep { next, descend, stop };

// What a walk saw of its folders: those it read to their end (standardized paths), and
// those it passed over.
struct TreeWalkGaps {
    std::set<std::string> listed;
    std::vector<std::filesystem::path> passedOver;
};

// Hands every entry below `root` to `visit`, depth first; the walk enters an entry only when
// `visit` answers `descend`, and ends when it answers `stop` (the result is then false).
// A folder that cannot be opened or read to its end (removed meanwhile, an I/O error, no
// descriptors left) is logged and passed over: the rest of the tree is still walked. A root
// that does not exist is no gap: there is nothing to walk.
bool walkFolderTree(const std::filesystem::path& root, const std::function<TreeStep(const std::filesystem::path&)>& visit,
                    const OpenFolderListing& open = openFolderListing, TreeWalkGaps* gaps = nullptr);

}  // namespace vt
