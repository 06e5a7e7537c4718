// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/Opening/OpenLocationServices.h"

#include "App/Opening/FavouriteFolders.h"
#include "Browser/Model/FolderManager.h"
#include "Browser/Selection/SelectionManager.h"

namespace vt {

// Binds each operation to the shared folder model or selection. The lambdas capture nothing and
// ask for the shared object at each call, so building the services touches neither.
OpenLocationServices OpenLocationServices::shared() {
    OpenLocationServices s;
    // The vt:: prefix is needed: unqualified, the name would find this struct's member.
    s.mappedFolderURLs = [] { return vt::mappedFolderURLs(FolderManager::shared()); };
    s.addMappedFolder = [](const URL& folder) { vt::addMappedFolder(FolderManager::shared(), folder); };
    s.clearCatalogFilter = [] { vt::clearCatalogFilter(FolderManager::shared()); };
    s.navigateTo = [](const URL& folder) { FolderManager::shared().navigateTo(folder); };
    s.revealImage = [](const URL& image) { SelectionManager::shared().revealImage(image); };
    return s;
}

}  // namespace vt
