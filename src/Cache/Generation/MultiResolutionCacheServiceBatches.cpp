// SPDX-License-Identifier: GPL-3.0-or-later
// Batches requested on behalf of other services: the background scheduler and library
// sync's asset renders.
#include "Cache/Generation/AssetRenderResultBox.h"
#include "Cache/MultiResolutionCache.h"
#include "Cache/Scheduler/ThumbnailScheduler.h"

namespace vt {

namespace fs = std::filesystem;

// Starts cache generation on behalf of other services by forwarding to generateCaches with a
// callback that reports the result. The scheduler's batch ignores the level map and only updates
// its bookkeeping, while the asset render batch passes the map on to its result box.
void MultiResolutionCache::generateCachesForScheduler(const fs::path& image, const std::vector<Resolution>& levels,
                                                      Lane lane, std::int64_t priorityBoost,
                                                      std::weak_ptr<ThumbnailScheduler> scheduler, std::string itemKey,
                                                      platform::DispatchGroup group) {
    generateCaches(image, levels, lane, priorityBoost,
                 [scheduler = std::move(scheduler), itemKey = std::move(itemKey), group](const LevelURLMap&) mutable {
                     // The weak pointer keeps a batch from extending the scheduler's life: once
                     // that is gone the key removal is skipped, but the group is still left. The
                     // key goes first, so that it is cleared before the group is released.
                     if (auto owner = scheduler.lock()) owner->removeInFlightKey(itemKey);
                     group.leave();
                 });
}

void MultiResolutionCache::generateCachesForAssetRender(const fs::path& image, const std::vector<Resolution>& levels,
                                                        Lane lane, std::int64_t priorityBoost,
                                                        std::shared_ptr<AssetRenderResultBox> resultBox) {
    generateCaches(image, levels, lane, priorityBoost, [resultBox = std::move(resultBox)](const LevelURLMap& found) {
        // A null box drops the delivery, not the generation.
        if (resultBox) resultBox->deliver(found);
    });
}

}  // namespace vt
