// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Undo/BrowserUndoServices.h"

#include "Browser/Model/FolderManager.h"

namespace vt {

BrowserUndoServices BrowserUndoServices::standard() {
    BrowserUndoServices services;
    services.currentDirectory = [] { return FolderManager::shared().currentDirectory().get(); };
    services.refreshCurrentDirectory = [] { FolderManager::shared().refreshCurrentDirectory(); };
    return services;
}

}  // namespace vt
