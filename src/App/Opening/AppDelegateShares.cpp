// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/AppDelegate.h"

#include "Cloud/Values/Share.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Publish/SharedGallery/SharedGalleryService.h"
#include "Utils/Logging/Log.h"
#include "VTLibraryKit/FolderShare/VTFolderShareCore.h"
#include "VTLibraryKit/VTSchema.h"

namespace vt {

void AppDelegate::acceptShare(const cloud::ShareMetadata& metadata) {
    const cloud::ZoneID zone = metadata.share.recordID.zoneID;
    VT_LOG("🔗 SHARE: ricevuto un link di condivisione (" + zone.zoneName + ")");
    if (metadata.containerIdentifier != SharedGalleryService::containerIdentifier) {
        VT_LOG("🔗 SHARE: container " + metadata.containerIdentifier + " non e' il nostro — ignorato");
        return;
    }
    if (!VTSchema::isSharedFolderZone(zone.zoneName)) {
        // A gallery: its window accepts and reads the share itself.
        platform::onMain([open = onOpenSharedGallery, metadata] {
            if (open) open(metadata);
        });
        return;
    }
    VT_LOG("🔗 SHARE: e' una CARTELLA della libreria (" + zone.zoneName + ") — accetto; la sfoglia VT-MAC-022");
    std::optional<std::string> owner;
    if (!metadata.share.participants.empty())
        owner = VTFolderShareCore::participantDisplayName(metadata.share.participants.front());
    if (!owner) owner = SharedGalleryService::ownerName(metadata.ownerIdentity);
    SharedGalleryService& service = sharedGalleryService ? *sharedGalleryService : SharedGalleryService::shared();
    service.accept(metadata, [zone, owner, accepted = onLibraryFolderShareAccepted](
                                 SharedGalleryResult<SharedGalleryService::Acceptance> result) {
        if (!result) {
            VT_LOG("🔗 SHARE: invito non accettato — " + SharedGalleryService::acceptanceFailureText(result.error()));
            return;
        }
        if (accepted) accepted(zone, owner);
    });
}

}  // namespace vt
