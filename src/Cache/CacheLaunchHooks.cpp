// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/CacheLaunchHooks.h"

#include "Cache/MultiResolutionCache.h"
#include "Cache/OpenEditors/CacheInvalidationHook.h"

namespace vt {

// Builds the functions through which other code reaches the shared thumbnail cache without naming
// it. The lambdas capture nothing and look the cache up on each call, so installing or copying
// them does not touch it.
void installCacheInvalidationHook() {
    CacheInvalidationHook::install([](const std::filesystem::path& image, bool developChange, bool fromMonitor) {
        MultiResolutionCache::shared().invalidateCache(image, developChange, fromMonitor);
    });
}

std::function<void(const std::filesystem::path&, const std::filesystem::path&)> thumbnailRekeyHook() {
    return [](const std::filesystem::path& from, const std::filesystem::path& to) {
        MultiResolutionCache::shared().rekey(from, to);
    };
}

}  // namespace vt
