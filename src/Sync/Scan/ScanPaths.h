// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Where a scanned file lies and whether a folder can be inspected at all.
namespace vt::ScanPaths {

// The standardized path with symbolic links resolved; a part that does not exist is kept as
// written (lexically normalised). Never ends in "/" but for the file-system root.
std::string resolvedPath(const std::filesystem::path& url);

// The file's path below the root, components joined with "/"; nothing for the root itself
// or a file outside it. Both paths are resolved first; components compare exactly.
std::optional<std::string> relativePathUnderRoot(const std::filesystem::path& file,
                                                 const std::filesystem::path& root);
// The same for paths already resolved.
std::optional<std::string> relativePathBelow(const std::string& resolvedFile, const std::string& resolvedRoot);

// True when the path lies on a removable volume that is not mounted now: whether anything
// exists there cannot be told.
bool isOnAbsentVolume(const std::filesystem::path& url);

// False on an absent volume; otherwise true exactly when the path is a directory.
bool isRootReachable(const std::filesystem::path& root);

}  // namespace vt::ScanPaths
