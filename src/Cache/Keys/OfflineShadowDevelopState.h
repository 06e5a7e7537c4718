// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/Keys/XMPTransformState.h"

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace vt {

class MultiResolutionCache;
class OfflineDiskShadow;

// The develop state the thumbnail cache keys an image of a disconnected volume under: the one
// read from the shadow's sidecar copy, unless the cache holds only variants of other states,
// in which case the newest of those, so that a thumbnail that exists is served. Answers are
// memoized per image until the shadow says they went stale (any mount or unmount, an offline
// edit of the image). Safe on any thread; the sidecar is read outside the lock.
class OfflineShadowDevelopState {
public:
    using URL = std::filesystem::path;

    static constexpr std::size_t servedMemoLimit = 20000;

    // The one answering for the shared shadow and the shared thumbnail cache.
    static OfflineShadowDevelopState& shared();
    // Registers with the shadow's stale-answer notice; both must outlive this object.
    OfflineShadowDevelopState(OfflineDiskShadow& shadow, const MultiResolutionCache& cache);
    ~OfflineShadowDevelopState();
    OfflineShadowDevelopState(const OfflineShadowDevelopState&) = delete;
    OfflineShadowDevelopState& operator=(const OfflineShadowDevelopState&) = delete;

    // Nothing for an image that is not on an offline volume.
    std::optional<XMPTransformState> xmpTransform(const URL& image);

private:
    void forget(const std::optional<URL>& image);

    OfflineDiskShadow& shadow_;
    const MultiResolutionCache& cache_;
    std::mutex lock_;
    std::unordered_map<std::string, XMPTransformState> servedStates_;
};

}  // namespace vt
