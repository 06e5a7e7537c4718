// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/Opening/FavouriteFolders.h"

#include "Browser/Model/FolderManager.h"
#include "Utils/Security/VTSecurityScope.h"

#include <algorithm>
#include <system_error>

namespace vt {

std::vector<std::filesystem::path> mappedFolderURLs(FolderManager& model) {
    std::vector<std::filesystem::path> urls;
    for (const MappedFolder& folder : model.folders().get()) urls.push_back(folder.url);
    return urls;
}

void addMappedFolder(FolderManager& model, const std::filesystem::path& url) {
    const auto& favourites = model.folders().get();
    if (std::any_of(favourites.begin(), favourites.end(), [&](const MappedFolder& f) { return f.url == url; }))
        return;
    VTSecurityScope::shared().beginAccess(url);

    std::error_code error;
    const bool exists = std::filesystem::exists(url, error);
    MappedFolder folder;
    folder.id = UUID::random();
    folder.url = url;
    folder.isPhoto = exists && !std::filesystem::is_directory(url, error);
    folder.isAvailable = exists;
    std::vector<MappedFolder> updated = favourites;
    updated.push_back(std::move(folder));
    model.folders().set(std::move(updated));

    model.rebuildCatalogIfNeeded(true);
    if (model.services().refreshFavoritePreview) model.services().refreshFavoritePreview(url, true);
    if (!model.currentDirectory().get()) model.navigateTo(url);
}

void clearCatalogFilter(FolderManager& model) {
    std::vector<FileTypeFilter> rows = model.catalogTypes().get();
    for (FileTypeFilter& row : rows) row.isSelected = false;
    // Every assignment applies the filters again.
    model.catalogTypes().set(std::move(rows));
}

}  // namespace vt
