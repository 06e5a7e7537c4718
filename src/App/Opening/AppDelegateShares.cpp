// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/AppDelegate.h"

#include "Cloud/Values/Share.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Publish/SharedGallery/SharedGalleryService.h"
#include "Utils/Logging/Log.h"
#include "VTLibraryKit/FolderShare/VTFolderShareCore.h"
#include "VTLibraryKit/VTSchema.h"

namespace vt {

// Sorts a received share by its container and zone, then sends it along one of two routes. A share
// from a different container is dropped, and a gallery is handed to its window on the main queue.
// A library folder is accepted through the gallery service, and only a successful result reaches
// onLibraryFolderShareAccepted.
void AppDelegate::acceptShare(const cloud::ShareMetadata& metadata) {
    const cloud::ZoneID zone = metadata.share.recordID.zoneID;
    VT_LOG("🔗 SHARE: share link received (" + zone.zoneName + ")");
    if (metadata.containerIdentifier != SharedGalleryService::containerIdentifier) {
        VT_LOG("🔗 SHARE: container " + metadata.containerIdentifier + " is not ours — ignored");
        return;
    }
    if (!VTSchema::isSharedFolderZone(zone.zoneName)) {
        // A gallery: its window accepts and reads the share itself.
        platform::onMain([open = onOpenSharedGallery, metadata] {
            if (open) open(metadata);
        });
        return;
    }
    VT_LOG("🔗 SHARE: a FOLDER of the library (" + zone.zoneName + ") — accepted; the sidebar shows it");
    std::optional<std::string> owner;
    // The first participant supplies the owner's name; the metadata's owner identity is the
    // fallback when the list is empty or gives no name.
    if (!metadata.share.participants.empty())
        owner = VTFolderShareCore::participantDisplayName(metadata.share.participants.front());
    if (!owner) owner = SharedGalleryService::ownerName(metadata.ownerIdentity);
    SharedGalleryService& service = sharedGalleryService ? *sharedGalleryService : SharedGalleryService::shared();
    // The zone, the name and the hook are copied into the callback, so it reads neither the
    // delegate nor the metadata reference when the result arrives.
    service.accept(metadata, [zone, owner, accepted = onLibraryFolderShareAccepted](
                                 SharedGalleryResult<SharedGalleryService::Acceptance> result) {
        if (!result) {
            VT_LOG("🔗 SHARE: invitation not accepted — " + SharedGalleryService::acceptanceFailureText(result.error()));
            return;
        }
        if (accepted) accepted(zone, owner);
    });
}

}  // namespace vt
