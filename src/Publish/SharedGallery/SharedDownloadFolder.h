// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace vt {

// Where copies of other people's photos go: a folder of the temporary directory that only this
// user can enter. Names in the records come from another person, so they never become a path
// unchecked, and copies are written under a fresh name and renamed into place, so nothing
// planted in the temporary directory is followed or overwritten.
namespace SharedDownloadFolder {

// "vantrel-shared-<uid>" in the temporary directory.
std::filesystem::path defaultLocation();
// Creates the folder with mode 0700 when missing; fails when the path is a link, not a
// folder, or another user's, and narrows its mode to 0700 otherwise.
Result<std::filesystem::path> prepare(const std::filesystem::path& folder);

// The last component of a peer's file name; "photo" for "", ".", ".." or a name with
// control characters.
std::string safeComponent(std::string_view name);
// "VTShared-" + record name + "-" + file name, both made safe, cut to the longest name the
// file system takes.
std::string copyName(std::string_view recordName, std::string_view filename);

// Copies `source` to `folder`/`name`, replacing an earlier copy of that name.
Result<std::filesystem::path> placeCopy(const std::filesystem::path& source, const std::filesystem::path& folder,
                                        const std::string& name);
// Renames a copy inside its folder so it ends in `extension` (without the dot).
Result<std::filesystem::path> withExtension(const std::filesystem::path& copy, const std::string& extension);

}  // namespace SharedDownloadFolder

}  // namespace vt
