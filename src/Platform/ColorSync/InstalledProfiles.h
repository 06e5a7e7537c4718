// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vt::platform {

// One installed colour profile as the iteration reports it.
struct InstalledProfileInfo {
    std::string colorSpace;                  // the header's data colour space, e.g. "RGB "
    std::optional<std::string> description;  // absent when the profile has none
    std::filesystem::path url;               // the profile file
};

// Where profiles are installed, searched in this order: the user's $XDG_DATA_HOME/icc
// (~/.local/share/icc) and ~/.color/icc, then <dir>/color/icc for each folder of
// $XDG_DATA_DIRS (default /usr/local/share and /usr/share). Read from the environment on
// every call.
std::vector<std::filesystem::path> installedProfileFolders();

// Calls `visit` for every installed profile until it returns false: the regular files below
// the folders (sub-folders included, folder links not followed) named *.icc or *.icm in any
// case, in path order within each folder, that carry the ICC signature and that lcms2
// opens. Unreadable folders and files are skipped.
void iterateInstalledProfiles(const std::function<bool(const InstalledProfileInfo&)>& visit);

}  // namespace vt::platform
