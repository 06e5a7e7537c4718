// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SharedFolders/Catalog/SharedFolderEntry.h"

#include <filesystem>
#include <optional>
#include <string>

namespace vt {

// The note file ".vt-shared-folder.json" that tells whoever opens a local copy what it is.
struct FolderNote {
    // The explanation, with the owner's name when known.
    static std::string noteText(const std::optional<std::string>& ownerDisplayName);
    // The JSON object of the note (pretty-printed, sorted keys).
    static std::string json(const SharedFolderEntry& entry);
    // Writes the note into `directory` atomically; false when that failed (not reported).
    static bool write(const SharedFolderEntry& entry, const std::filesystem::path& directory);
    // The folder UUID a note file in `directory` names, or nothing.
    static std::optional<UUID> folderIDIn(const std::filesystem::path& directory);
};

}  // namespace vt
