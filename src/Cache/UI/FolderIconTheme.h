// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/FolderIcons/FolderIconKind.h"

#include <QIcon>

#include <filesystem>
#include <string>
#include <vector>

namespace vt {

// Icon names (or absolute icon files) that suit the folder, best first, ending with "folder".
std::vector<std::string> folderIconCandidates(const FolderIconKind& kind, const std::filesystem::path& folder);

// Main thread only. The first candidate that the icon theme (or the file system) provides;
// a hand-drawn folder when none does. Where the desktop names no theme with folder icons
// (a bare X server, the offscreen platform), Qt is pointed at the installed Adwaita theme.
QIcon folderThemeIcon(const FolderIconKind& kind, const std::filesystem::path& folder);

// A plain folder drawn by hand, in any size.
QIcon drawnFolderIcon();

}  // namespace vt
