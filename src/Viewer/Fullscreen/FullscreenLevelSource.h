// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/CacheRequests.h"
#include "Cache/Keys/Resolution.h"
#include "Develop/Core/CPUTexture.h"

#include <filesystem>
#include <memory>

namespace vt {

class MultiResolutionCache;
class TexturePreloader;

// Where the full-screen viewer gets its pictures: the thumbnail cache's levels and the RAM
// tier of the texture preloader, never the image file itself.
class FullscreenLevelSource {
public:
    using URL = std::filesystem::path;
    virtual ~FullscreenLevelSource() = default;

    // Ordering hints for the cache's work.
    virtual void setPriorityImage(const URL& image) = 0;
    virtual void startSidecarMonitoring(const URL& image) = 0;
    virtual void markVisible(const URL& image) = 0;
    // The RAM tier's texture of a 256 or 512 px level, or null. Waits for the tier's queue.
    virtual TextureRef ramTexture(const URL& image, Resolution level) = 0;
    // The level's decoded picture, or nothing when it cannot be had. Answers at once on the
    // calling thread when the level is cached (or refused); otherwise the cache generates it in
    // the visible lane and answers on its own thread when the generation ends.
    virtual void requestLevelImage(const URL& image, Resolution level, PictureCallback callback) = 0;
};

// The shared thumbnail cache and texture preloader, or instances of their own.
std::shared_ptr<FullscreenLevelSource> makeCacheLevelSource();
std::shared_ptr<FullscreenLevelSource> makeCacheLevelSource(MultiResolutionCache& cache, TexturePreloader& preloader);

}  // namespace vt
