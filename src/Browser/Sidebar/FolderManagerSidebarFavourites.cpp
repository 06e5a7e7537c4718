// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Sidebar/FolderManagerSidebarFavourites.h"

#include "Browser/Model/FolderManager.h"

namespace vt {

// Adapts the folder model to the SidebarFavourites interface, mostly by forwarding to model_,
// which holds all the state. installShared must run before other code can reach the favourites
// through this adapter. The index given to removeFavourite is a position in the model's current
// list, the order favouriteURLs reports, so it goes stale once that list changes.
void FolderManagerSidebarFavourites::installShared() {
    SidebarFavourites::install(std::make_shared<FolderManagerSidebarFavourites>(FolderManager::shared()));
}

std::vector<SidebarFavourites::URL> FolderManagerSidebarFavourites::favouriteURLs() const {
    std::vector<URL> urls;
    for (const auto& folder : model_.folders().get()) urls.push_back(folder.url);
    return urls;
}

bool FolderManagerSidebarFavourites::isMappedFolder(const URL& url) const { return model_.isMappedFolder(url); }

void FolderManagerSidebarFavourites::addMappedFolder(const URL& url) { model_.addMappedFolder(url); }

void FolderManagerSidebarFavourites::removeFavourite(std::size_t index) {
    const auto& folders = model_.folders().get();
    if (index >= folders.size()) return;
    // Copied so that the entry stays intact while the model takes it out of its list.
    const MappedFolder folder = folders[index];
    model_.removeMappedFolder(folder);
}

std::optional<SidebarFavourites::URL> FolderManagerSidebarFavourites::currentDirectory() const {
    return model_.currentDirectory().get();
}

void FolderManagerSidebarFavourites::clearCatalogFilter() { model_.clearCatalogFilter(); }

void FolderManagerSidebarFavourites::navigateTo(const URL& folder) { model_.navigateTo(folder); }

void FolderManagerSidebarFavourites::followMovedFolder(const URL& from, const URL& to) { model_.followMovedFolder(from, to); }

}  // namespace vt
