// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Participant/SharedFolderContext.h"

#include "Sync/Store/SyncStore.h"

namespace vt {

// Sets just the roots and the store; the other fields stay null or unset, which makes the service
// use its fallbacks.
SharedFolderContext SharedFolderContext::standard() {
    SharedFolderContext context(SharedFolderRoots::standard());
    context.store = SyncStore::shared().shared_from_this();
    return context;
}

}  // namespace vt
