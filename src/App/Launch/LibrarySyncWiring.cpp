// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/Launch/LibrarySyncWiring.h"

#include "Publish/Mirror/PublishedGallerySync.h"
#include "Sync/Manager/LibrarySyncManager.h"

namespace vt::launch {

void startLibrarySync() {
    LibrarySyncManager::updateHooks([](LibrarySyncManager::Hooks& hooks) {
        hooks.startGallerySync = [] { PublishedGallerySync::shared().start(); };
    });
    LibrarySyncManager::shared().start();
}

}  // namespace vt::launch
