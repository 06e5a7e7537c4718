// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/MultiResolutionCache.h"
#include "Cache/TexturePreloader/TexturePreloader.h"
#include "Viewer/Fullscreen/FullscreenLevelSource.h"

namespace vt {

namespace {

// A level the viewer waits for goes ahead of the folder's background work.
constexpr std::int64_t kVisibleLevelBoost = 1000;

// Adapts the cache and the preloader to the viewer's interface: hints and level requests go to the
// cache, RAM lookups to the preloader. It owns neither, so both must outlive it.
class CacheLevelSource final : public FullscreenLevelSource {
public:
    CacheLevelSource(MultiResolutionCache& cache, TexturePreloader& preloader) : cache_(cache), preloader_(preloader) {}

    void setPriorityImage(const URL& image) override { cache_.setPriorityImage(image); }
    void startSidecarMonitoring(const URL& image) override { cache_.startSidecarMonitoring(image, FileMonitor::Holder::browser); }
    void markVisible(const URL& image) override { cache_.markVisible(image); }

    TextureRef ramTexture(const URL& image, Resolution level) override {
        // Levels other than tiny and small give null without asking the preloader. The flag then
        // picks between the two: true for small, false for tiny.
        if (level != Resolution::tiny && level != Resolution::small) return nullptr;
        return preloader_.texture(image, level == Resolution::small);
    }

    void requestLevelImage(const URL& image, Resolution level, PictureCallback callback) override {
        // The request goes to the visible lane with the boost on top. The caller expects a
        // picture, so its callback is moved into the adapter from levelImageFromResult, which
        // generateCache is given instead.
        cache_.generateCache(image, level, 0, Lane::visible, kVisibleLevelBoost,
                             cache_.levelImageFromResult(std::move(callback)));
    }

private:
    MultiResolutionCache& cache_;
    TexturePreloader& preloader_;
};

}  // namespace

std::shared_ptr<FullscreenLevelSource> makeCacheLevelSource() {
    return makeCacheLevelSource(MultiResolutionCache::shared(), TexturePreloader::shared());
}

std::shared_ptr<FullscreenLevelSource> makeCacheLevelSource(MultiResolutionCache& cache, TexturePreloader& preloader) {
    return std::make_shared<CacheLevelSource>(cache, preloader);
}

}  // namespace vt
