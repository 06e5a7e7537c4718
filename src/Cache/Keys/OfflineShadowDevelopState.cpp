// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Keys/OfflineShadowDevelopState.h"

#include "Cache/MultiResolutionCache.h"
#include "Metadata/OfflineShadow/OfflineDiskShadow.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Files/FileUtil.h"

#include <algorithm>

namespace vt {

// Tells under which develop state the thumbnails of an offline image are looked up, and remembers
// the answer by standardized path. xmpTransform asks the shadow whether the image is offline, then
// the memo, and only then reads the sidecar and the cached variants. The shadow's observer calls
// forget to drop one answer or all of them. The memo is guarded by lock_, which xmpTransform
// releases before it calls the shadow, the sidecar reader or the cache.
OfflineShadowDevelopState& OfflineShadowDevelopState::shared() {
    // Never destroyed: the shadow's observer points at it until the process ends.
    static platform::detail::NoDestructor<OfflineShadowDevelopState> instance(OfflineDiskShadow::shared(),
                                                                               MultiResolutionCache::shared());
    return instance.get();
}

OfflineShadowDevelopState::OfflineShadowDevelopState(OfflineDiskShadow& shadow, const MultiResolutionCache& cache)
    : shadow_(shadow), cache_(cache) {
    shadow_.setServedMemoObserver([this](const std::optional<URL>& image) { forget(image); });
}

// The observer captures this object, so it is replaced by an empty one before the memo and its
// mutex are destroyed.
OfflineShadowDevelopState::~OfflineShadowDevelopState() { shadow_.setServedMemoObserver({}); }

void OfflineShadowDevelopState::forget(const std::optional<URL>& image) {
    std::lock_guard guard(lock_);
    if (image)
        servedStates_.erase(platform::standardizedPath(*image).string());
    else
        servedStates_.clear();
}

std::optional<XMPTransformState> OfflineShadowDevelopState::xmpTransform(const URL& image) {
    if (!shadow_.isOffline(image)) return std::nullopt;
    const std::string path = platform::standardizedPath(image).string();
    {
        std::lock_guard guard(lock_);
        // Two threads may both miss here and work out the same image; the later one overwrites the
        // entry.
        if (auto found = servedStates_.find(path); found != servedStates_.end()) return found->second;
    }
    // The sidecar lookup is redirected to the shadow, so this reads the copy with any
    // offline edits.
    const auto metadata = XMPSidecarManager().metadata(image, std::nullopt);
    // Without metadata the state is the one of an unedited image, and it is still held against the
    // cached variants below.
    XMPTransformState state = metadata ? XMPTransformState(metadata->cameraRawSettings, metadata->tiffOrientation)
                                       : XMPTransformState(std::nullopt, std::nullopt);
    const auto cached = cache_.cachedVariantTransforms(image);
    // With variants A and B cached and C read from the sidecar, A is answered, being the front
    // one. With nothing cached, C stands.
    if (!cached.empty() && std::find(cached.begin(), cached.end(), state) == cached.end()) state = cached.front();

    bool overflowed = false;
    {
        std::lock_guard guard(lock_);
        // The size is tested before the insertion, so the memo can reach 20001 entries; the next
        // answer then clears it and is left as the only entry.
        overflowed = servedStates_.size() > servedMemoLimit;
        if (overflowed) servedStates_.clear();
        servedStates_[path] = state;
    }
    // The two memos are emptied together; the shadow's lock is never taken under ours.
    if (overflowed) shadow_.forgetServedSuffixes();
    return state;
}

}  // namespace vt
