// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Catalog/EntitledCloudContainer.h"

namespace vt {

// Picks the cloud database that serves a shared folder's zone; the overload without a container
// passes in entitledCloudContainer(), and a null container yields a null database.
std::shared_ptr<cloud::Database> sharedFolderDatabase(const std::shared_ptr<cloud::Container>& container, bool ownsZone) {
    if (!container) return nullptr;
    return ownsZone ? container->privateCloudDatabase() : container->sharedCloudDatabase();
}

std::shared_ptr<cloud::Database> sharedFolderDatabase(bool ownsZone) {
    return sharedFolderDatabase(entitledCloudContainer(), ownsZone);
}

}  // namespace vt
