// SPDX-License-Identifier: GPL-3.0-or-later
// Placeholder answers until the work queue lands: every request is answered at once.
#include "Cache/MultiResolutionCache.h"
#include "Cache/ThumbnailScheduler.h"

namespace vt {

namespace fs = std::filesystem;

// Answers thumbnail requests synchronously on the caller's thread, using only what is already
// cached. The single-level path reads the image's transform state, checks the cached level against
// it, and hands the completion either that level's URL or failedToLoadImage. The batch path
// reports whichever requested levels are valid. The scheduler's entry goes through the batch path,
// so its in-flight key and dispatch group are released before the call returns.
void MultiResolutionCache::generateCache(const fs::path& image, Resolution level, std::int64_t, Lane, std::int64_t,
                                         LevelCompletion completion) {
    const auto state = xmpTransform(image);
    if (isCacheValid(image, level, state)) {
        if (completion) completion(LevelResult(levelURL(image, level, state)));
        return;
    }
    if (completion) completion(LevelResult(GenerationError::cache(CacheError::failedToLoadImage)));
}

void MultiResolutionCache::generateCache(const fs::path& image, Resolution level, std::int64_t retryCount, Lane lane,
                                         std::int64_t priorityBoost) {
    // The empty completion is why the other overload tests it before each call; invoking an empty
    // std::function would throw.
    generateCache(image, level, retryCount, lane, priorityBoost, LevelCompletion{});
}

void MultiResolutionCache::generateCaches(const fs::path& image, const std::vector<Resolution>& levels, Lane,
                                          std::int64_t, BatchCompletion completion) {
    // An empty list means every resolution, not none. The completion runs even when nothing valid
    // was found, so callers must cope with an empty or partial map.
    const auto existing = validCachedLevelURLs(image, levels.empty() ? std::vector<Resolution>(allResolutions.begin(), allResolutions.end()) : levels);
    if (completion) completion(existing);
}

void MultiResolutionCache::setPriorityDirectory(const std::optional<fs::path>&) {}
void MultiResolutionCache::setPriorityImage(const std::optional<fs::path>&) {}
void MultiResolutionCache::cancelQueuedPrefetch() {}
bool MultiResolutionCache::isWorkQueueIdle() const { return true; }

LevelCompletion MultiResolutionCache::levelImageFromResult(PictureCallback callback) const {
    return [callback = std::move(callback)](const LevelResult&) { callback(std::nullopt); };
}

void MultiResolutionCache::startSidecarMonitoring(const fs::path&) {}

void MultiResolutionCache::generateCachesForScheduler(const fs::path& image, const std::vector<Resolution>& levels,
                                                      Lane lane, std::int64_t priorityBoost,
                                                      std::weak_ptr<ThumbnailScheduler> scheduler, std::string itemKey,
                                                      platform::DispatchGroup group) {
    // The weak pointer keeps a pending batch from extending the scheduler's life. If the scheduler
    // is gone, only the key removal is skipped; the group is still left, or its waiters would
    // hang. The key goes first, so code released by the group finds it already cleared.
    generateCaches(image, levels, lane, priorityBoost, [scheduler, itemKey, group](const LevelURLMap&) mutable {
        if (auto owner = scheduler.lock()) owner->removeInFlightKey(itemKey);
        group.leave();
    });
}

}  // namespace vt

namespace vt {

std::string MultiResolutionCache::levelKey(const fs::path& image, Resolution level, const XMPTransformState& state) {
    // With hash "ab12", pixel size 256 and suffix "s1" the key is "ab12-256-s1", so the same image
    // and level under a different suffix gets a separate key.
    return pathHash(image) + "-" + std::to_string(pixelSize(level)) + "-" + state.cacheKeySuffix();
}

bool MultiResolutionCache::claimLevelKey(const std::string&) { return true; }
std::vector<LevelCompletion> MultiResolutionCache::releaseLevelKey(const std::string&) { return {}; }
void MultiResolutionCache::abandonWorkForImage(const fs::path&, const GenerationError&) {}
void MultiResolutionCache::abandonQueuedSingleItems(const GenerationError&) {}

}  // namespace vt
