// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Core/LibrarySyncCore.h"

#include "Cache/MultiResolutionCache.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Sync/Store/SyncStore.h"

namespace vt {

// Works out the storage estimate on the work queue and hands it to the completion through onMain;
// if the core is gone before the queued work runs, the completion is not called at all.
void LibrarySyncCore::computeStorageEstimate(std::function<void(const StorageEstimate&)> completion) {
    work_->async([weak = weak_from_this(), completion = std::move(completion)]() mutable {
        auto core = weak.lock();
        if (!core) return;
        const StorageEstimate estimate = core->estimateStorage();
        platform::onMain([completion = std::move(completion), estimate] { completion(estimate); });
    });
}

StorageEstimate LibrarySyncCore::estimateStorage() {
    // The context's own thumbnail cache wins; the shared one stands in when none was given.
    const MultiResolutionCache& cache =
        context_.thumbnailCache ? *context_.thumbnailCache : MultiResolutionCache::shared();
    return estimateLibraryStorage(*context_.store, cache,
                                  context_.store->directory() / SyncStore::databaseFileName);
}

}  // namespace vt
