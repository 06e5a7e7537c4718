// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Owner/FolderShareContext.h"

#include "Cloud/Client/Container.h"
#include "SharedFolders/Badges/FolderShareBadges.h"
#include "SharedFolders/Catalog/EntitledCloudContainer.h"
#include "SharedFolders/Catalog/SharedFolderRoots.h"
#include "SharedFolders/Participant/SharedFolderParticipantService.h"
#include "SharedFolders/People/SharedFolderPeople.h"
#include "Sync/Manager/LibrarySyncManager.h"
#include "Sync/Store/SyncStore.h"

namespace vt {

// Wires the owner side of folder sharing to the process-wide services. The store and the devices
// folder are taken once, while the context is built; the callbacks reach their service when they
// are called. `log` and `main` stay unset, so FolderShareService falls back to the buffered log
// and the process's main queue.
FolderShareContext FolderShareContext::standard() {
    FolderShareContext context;
    context.store = SyncStore::shared().shared_from_this();
    context.database = []() -> std::shared_ptr<cloud::Database> {
        // The container is asked for again on each call; without one the database is null, which
        // shareBlocking reports as syncUnavailable.
        auto container = entitledCloudContainer();
        return container ? container->privateCloudDatabase() : nullptr;
    };
    context.isInsideSharedMirror = [](const std::filesystem::path& url) {
        return SharedFolderParticipantService::shared().isInsideSharedMirror(url);
    };
    context.devicesRoot = SharedFolderRoots::standard().devices();
    context.beginZoneMigration = [](const std::set<cloud::ZoneID>& zones) {
        LibrarySyncManager::shared().beginZoneMigration(zones);
    };
    context.endZoneMigration = [] { LibrarySyncManager::shared().endZoneMigration(); };
    context.startEngine = [] { LibrarySyncManager::shared().startEngine(); };
    context.refreshBadges = [] { FolderShareBadges::shared().refresh(); };
    context.learnNames = [](const cloud::Share& share, const std::string& zoneName) {
        SharedFolderPeople::shared().learnNames(share, zoneName);
    };
    return context;
}

}  // namespace vt
