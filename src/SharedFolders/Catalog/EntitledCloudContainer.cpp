// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Catalog/EntitledCloudContainer.h"

#include "Platform/Security/Entitlements.h"
#include "Sync/Engine/LibraryContainer.h"

namespace vt {

std::shared_ptr<cloud::Container> entitledCloudContainer() {
    // Asked every time: the entitlements decide, the container itself is made once.
    if (!cloud::Container::entitlementsList(platform::Entitlements::forCurrentProcess(),
                                            cloud::Container::libraryContainerIdentifier))
        return nullptr;
    return libraryContainer();
}

std::shared_ptr<cloud::Database> sharedFolderDatabase(const std::shared_ptr<cloud::Container>& container, bool ownsZone) {
    if (!container) return nullptr;
    return ownsZone ? container->privateCloudDatabase() : container->sharedCloudDatabase();
}

std::shared_ptr<cloud::Database> sharedFolderDatabase(bool ownsZone) {
    return sharedFolderDatabase(entitledCloudContainer(), ownsZone);
}

}  // namespace vt
