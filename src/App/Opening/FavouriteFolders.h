// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <vector>

namespace vt {

class FolderManager;

// The favourite-list operations of the folder model that opening from the desktop needs.
// The favourites' URLs, in list order.
std::vector<std::filesystem::path> mappedFolderURLs(FolderManager& model);
// Appends the URL as a favourite unless one with an equal URL exists: starts security-scoped
// access, forces a catalogue rebuild, asks for the favourite's preview and opens it when no
// folder is open.
void addMappedFolder(FolderManager& model, const std::filesystem::path& url);
// Deselects every catalogue file-type row, so the grid shows the open folder's items.
void clearCatalogFilter(FolderManager& model);

}  // namespace vt
