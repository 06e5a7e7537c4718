// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Undo/BrowserUndoServices.h"

#include "Browser/Model/FolderManager.h"
#include "Sync/Downstream/XMPSyncApplier.h"

namespace vt {

BrowserUndoServices BrowserUndoServices::standard() {
    BrowserUndoServices services;
    services.currentDirectory = [] { return FolderManager::shared().currentDirectory().get(); };
    services.refreshCurrentDirectory = [] { FolderManager::shared().refreshCurrentDirectory(); };
    // A reset photo's older sidecar from another device must not come back through sync.
    services.recordResetTombstone = &XMPSyncApplier::recordResetTombstone;
    services.clearResetTombstone = &XMPSyncApplier::clearResetTombstone;
    return services;
}

}  // namespace vt
