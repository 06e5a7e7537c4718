// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/Opening/FavouriteFolders.h"

#include "Browser/Model/FolderManager.h"

namespace vt {

// Forwards favourite-list and filter calls to the folder model passed in, so callers need only
// these free functions.
std::vector<std::filesystem::path> mappedFolderURLs(FolderManager& model) { return model.mappedFolderURLs(); }

void addMappedFolder(FolderManager& model, const std::filesystem::path& url) { model.addMappedFolder(url); }

void clearCatalogFilter(FolderManager& model) { model.clearCatalogFilter(); }

}  // namespace vt
