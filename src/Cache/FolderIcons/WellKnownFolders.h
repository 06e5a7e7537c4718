// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vt {

// Standardised path of a well-known folder → its name ("desktop", "home", "applications-local"...).
using WellKnownFolderTable = std::map<std::string, std::string>;

// The folders that get an icon of their own kind, read from the environment: the user's
// XDG user directories and data folders, the system-wide data folders (names with the
// suffix "-local"), then the home folder, "/System" and "/Users/Shared", each later entry
// replacing an earlier one for the same path.
WellKnownFolderTable makeWellKnownFolderTable();

// The standard folders of one kind, as the two domains report them.
enum class StandardDirectory { desktop, documents, downloads, movies, music, pictures, sharedPublic, library,
                               applications, users };
enum class DirectoryDomain { user, local };
std::vector<std::filesystem::path> standardDirectoryPaths(StandardDirectory directory, DirectoryDomain domain);

}  // namespace vt
