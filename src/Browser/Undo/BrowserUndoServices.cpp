// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Undo/BrowserUndoServices.h"

#include "Browser/Model/FolderManager.h"
#include "SharedFolders/Participant/SharedFolderParticipantService.h"
#include "Sync/Downstream/XMPSyncApplier.h"

namespace vt {

BrowserUndoServices BrowserUndoServices::standard() {
    BrowserUndoServices services;
    services.currentDirectory = [] { return FolderManager::shared().currentDirectory().get(); };
    services.refreshCurrentDirectory = [] { FolderManager::shared().refreshCurrentDirectory(); };
    // A reset photo's older sidecar from another device must not come back through sync.
    services.recordResetTombstone = &XMPSyncApplier::recordResetTombstone;
    services.clearResetTombstone = &XMPSyncApplier::clearResetTombstone;
    // A photo in a local copy of a shared folder sends its restored sidecar back to the owner.
    services.isInsideSharedMirror = [](const URL& image) {
        return SharedFolderParticipantService::shared().isInsideSharedMirror(image);
    };
    services.noteSidecarChanged = [](const URL& image) { SharedFolderParticipantService::shared().noteSidecarChanged(image); };
    return services;
}

}  // namespace vt
