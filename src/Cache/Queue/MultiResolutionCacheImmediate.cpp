// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's level of a newly opened folder's first images, rendered at once outside the work
// queue so that the first screen fills without waiting behind queued work. Only the newest
// folder's images wait for a renderer (ImmediateRenderList).
#include "Cache/CacheLife.h"
#include "Cache/Invalidation/ImageNotification.h"
#include "Cache/MultiResolutionCache.h"
#include "Cache/Queue/CacheWorkQueue.h"
#include "Cache/Generation/DevelopedRender.h"
#include "Cache/Generation/RenderStart.h"

#include <algorithm>

namespace vt {

namespace fs = std::filesystem;

void MultiResolutionCache::generateLevelNow(const std::vector<fs::path>& images, Resolution level) {
    const auto first = images.begin() + static_cast<std::ptrdiff_t>(std::min(images.size(), kImmediateRenderLimit));
    const std::size_t threads = queue->immediateRenders.replace(std::vector<fs::path>(images.begin(), first), level);

    // Answers false when the thread is to end: another thread develops, and the image waits for it.
    const auto render = [](MultiResolutionCache& cache, const ImmediateRenderList::Render& next) {
        const fs::path& image = next.image;
        const Resolution level = next.level;
        const XMPTransformState state = cache.xmpTransform(image);
        if (cache.isCacheValid(image, level, state) || cache.isUndecodable(image)) return true;
        const bool develops = usesDevelopEngine(image, state);
        if (develops && !cache.queue->immediateRenders.beginDeveloping(next)) return false;
        // Another generation of this level is running; nothing waits for it here.
        const std::string key = levelKey(image, level, state);
        if (cache.queue->claimLevelKey(key)) {
            const auto generated =
                renderFromCurrentContent(&cache, pathHash(image), *cache.invalidations, kMaxSupersededRedos,
                                         [&] { return cache.generateLevel(image, level, state); });
            // A source still being copied, or a cache that cannot be written, says nothing
            // about whether the image can be decoded.
            if (!generated && generated.error().blamesSource())
                cache.recordFailure(image, kImmediateRenderFailureWeight, generated.error().message);

            const LevelResult answer = generated ? LevelResult(generated->url) : LevelResult(generated.error());
            for (const LevelCompletion& waiter : cache.queue->releaseLevelKey(key))
                if (waiter) waiter(answer);

            if (generated && level == Resolution::tiny) postImageNotification(thumbnailReadyNotification, image);
        }
        if (develops) cache.queue->immediateRenders.endDeveloping();
        return true;
    };
    for (std::size_t i = 0; i < threads; ++i) {
        platform::DispatchQueue::global(platform::QoS::userInitiated)->async([life = life, render] {
            life->run([&](MultiResolutionCache& cache) {
                // A cache at its end takes nothing more (the count of threads no longer matters).
                while (cache.life->isAlive()) {
                    const auto next = cache.queue->immediateRenders.takeNext();
                    if (!next || !render(cache, *next)) return;
                }
            });
        });
    }
}

}  // namespace vt
