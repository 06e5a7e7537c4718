// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Result.h"

#include <filesystem>

namespace vt::platform {

// The user's Trash in the freedesktop.org layout, so that desktop
// file managers list, restore and empty what we put there. An item goes to the home trash
// ($XDG_DATA_HOME/Trash) when it lies on the same file system, else to the trash at the top
// of its own file system ($topdir/.Trash/$uid when the administrator made .Trash, else
// $topdir/.Trash-$uid); it is never copied across file systems.
struct Trash {
    // Moves the file or folder into the trash, with its ".trashinfo" entry written first.
    // Answers where the item now lives (inside the trash's "files" folder).
    static Result<std::filesystem::path> trashItem(const std::filesystem::path& item);
    // Moves an item that trashItem put into the trash back to `destination`, which must not
    // exist, and drops its ".trashinfo" entry.
    static Status restoreItem(const std::filesystem::path& trashed, const std::filesystem::path& destination);

    // $XDG_DATA_HOME/Trash.
    static std::filesystem::path homeTrash();
};

}  // namespace vt::platform
