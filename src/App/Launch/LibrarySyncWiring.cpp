// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/Launch/LibrarySyncWiring.h"

#include "App/Launch/FolderServiceInstalls.h"
#include "Browser/Model/FolderManager.h"
#include "Publish/Mirror/PublishedGallerySync.h"
#include "SharedFolders/Originals/OriginalExchangeWiring.h"
#include "SharedFolders/Participant/SharedFolderParticipantService.h"
#include "SharedFolders/People/LibrarySyncPeopleWiring.h"
#include "Sync/Downstream/XMPSyncApplier.h"
#include "Sync/Manager/LibrarySyncManager.h"

namespace vt::launch {

// Points library sync at the services it calls, and points the folder model back at library sync.
// Hooks go in by group, and each group is followed by a note that pairs a readable name with a
// test of whether the group is in place. The lambdas look up the shared services when a hook runs,
// so wiring them starts neither the gallery sync nor the participant service.
void connectLibrarySync() {
    installOriginalExchange();
    connectPeopleToLibrarySync();
    LaunchInstalls::note("library sync's people and activity", &XMPSyncApplier::hasPeopleServices);
    // The updater changes the hook set it is handed and leaves alone the fields it does not name.
    LibrarySyncManager::updateHooks([](LibrarySyncManager::Hooks& hooks) {
        hooks.startGallerySync = [] { PublishedGallerySync::shared().start(); };
        hooks.startParticipants = [] { SharedFolderParticipantService::shared().start(); };
        hooks.isInsideSharedMirror = [](const std::filesystem::path& url) {
            return SharedFolderParticipantService::shared().isInsideSharedMirror(url);
        };
        hooks.noteSidecarChanged = [](const std::filesystem::path& file) {
            SharedFolderParticipantService::shared().noteSidecarChanged(file);
        };
        hooks.noteHistoryChanged = [](const UUID& assetID) {
            SharedFolderParticipantService::shared().noteHistoryChanged(assetID);
        };
        hooks.assetIDForMirroredFile = [](const std::filesystem::path& file) {
            return SharedFolderParticipantService::shared().assetIDForMirroredFile(file);
        };
        hooks.refreshSharedZones = [] { SharedFolderParticipantService::shared().refreshSharedZones(); };
    });
    LaunchInstalls::note("library sync's gallery sync and shared folders", [] {
        // One empty function among these hooks is enough to make the test false, so a hook added
        // above belongs in this condition too.
        const LibrarySyncManager::Hooks installed = LibrarySyncManager::hooks();
        return installed.startGallerySync && installed.startParticipants && installed.isInsideSharedMirror &&
               installed.noteSidecarChanged && installed.noteHistoryChanged && installed.assetIDForMirroredFile &&
               installed.refreshSharedZones;
    });
    FolderManager::shared().services().enrollBrowsedFolder = [](const std::filesystem::path& folder,
                                                                const std::vector<ImageFile>& images) {
        // Library sync takes plain paths, so the images are reduced to their URLs in the same
        // order; a folder without images passes an empty list.
        std::vector<std::filesystem::path> urls;
        urls.reserve(images.size());
        for (const ImageFile& image : images) urls.push_back(image.url());
        LibrarySyncManager::shared().enrollBrowsedFolder(folder, urls);
    };
    noteFolderServices("library sync's browsed folders", &FolderServices::enrollBrowsedFolder);
}

}  // namespace vt::launch
