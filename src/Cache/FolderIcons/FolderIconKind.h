// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/FolderIcons/WellKnownFolders.h"

#include <compare>
#include <filesystem>
#include <optional>
#include <string>

namespace vt {

// Which icon a folder tile shows. Folders of one kind share one rendering: every plain
// folder the generic icon, each well-known name its own, and a folder with an icon of its
// own (a package, a volume, a custom icon) one for itself.
struct FolderIconKind {
    enum class Case { wellKnown, ownIcon, generic };

    Case kind = Case::generic;
    std::string payload;  // the well-known name, or the folder's standardised path

    static FolderIconKind wellKnown(std::string name) { return {Case::wellKnown, std::move(name)}; }
    static FolderIconKind ownIcon(std::string path) { return {Case::ownIcon, std::move(path)}; }
    static FolderIconKind generic() { return {}; }

    auto operator<=>(const FolderIconKind&) const = default;
};

// What the file system says of a folder, for classifying it.
struct FolderResourceValues {
    bool isPackage = false;  // a bundle or document package, told by its name
    bool isVolume = false;   // the root of a mounted file system
};

// Nothing when the folder cannot be examined.
std::optional<FolderResourceValues> folderResourceValues(const std::filesystem::path& folder);

// The icon named in the folder's ".directory" file (an icon name or an absolute file path).
std::optional<std::string> customFolderIcon(const std::filesystem::path& folder);

FolderIconKind kindForFolder(const std::filesystem::path& folder, const WellKnownFolderTable& wellKnown);

}  // namespace vt
