// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/DropZone/FolderDropZone.h"
#include "Browser/Items/MappedFolder.h"

#include <cstddef>
#include <filesystem>
#include <string>

namespace vt {

class FolderManager;

// What the sidebar does with files and folders dropped on it. Main thread; the views hand
// over URLs they have already loaded.
struct SidebarDrops {
    // Dropped on the favourites column: an existing folder, or a browsable photo, becomes a
    // favourite (once); the lines it prints trace every step.
    static void handleDroppedOnSidebar(FolderManager& folderManager, const std::filesystem::path& url);
    // A file URL dropped on a favourite row: a folder is added as a favourite, an image file
    // copied into the favourite's folder. False when the drop is refused (the favourite is a
    // single photo).
    static bool handleRowFileDrop(FolderManager& folderManager, const MappedFolder& favourite,
                                  const std::filesystem::path& dropped,
                                  FolderDropZone::CopyFailedHandler onCopyFailed = {});
    // The standardized URL is already a favourite (compared as stored).
    static bool isListed(FolderManager& folderManager, const std::filesystem::path& standardized);
};

}  // namespace vt
