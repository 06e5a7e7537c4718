// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <functional>

namespace vt {

// The thumbnail cache's "the sidecar of this image changed" entry point, reached by code that
// writes develop settings and by the open-editor registry. The cache installs it once at
// launch; until then a call does nothing. Called on the main queue.
class CacheInvalidationHook {
public:
    using Invalidate =
        std::function<void(const std::filesystem::path& image, bool developChange, bool fromMonitor)>;

    CacheInvalidationHook() = delete;

    static void install(Invalidate closure);
    static bool isInstalled();
    // Discards the image's cached thumbnails (MultiResolutionCache.invalidateCache); with
    // `developChange` the cache may hold the refresh back while the image is being edited.
    static void invalidateCache(const std::filesystem::path& image, bool developChange, bool fromMonitor);
};

}  // namespace vt
