// SPDX-License-Identifier: GPL-3.0-or-later
// Operations of the folder model that scans and navigation call and that belong with the
// favourites, the catalogue and the volumes. Until those are built they have no work to do;
// each moves to its own source file when its part is built.
#include "Browser/Model/FolderManager.h"
#include "Platform/Files/FileUtil.h"

#include <algorithm>

namespace vt {

// No offline shadow yet: nothing to show, so the caller empties the lists.
bool FolderManager::showOfflineFromShadow(const URL&) {
    return false;
}

// No catalogue yet.
void FolderManager::rebuildCatalogIfNeeded(bool) {}

bool FolderManager::isMappedFolder(const URL& url) const {
    const auto path = platform::standardizedPath(url);
    return std::any_of(folders_.get().begin(), folders_.get().end(),
                       [&](const MappedFolder& folder) { return platform::standardizedPath(folder.url) == path; });
}

}  // namespace vt
