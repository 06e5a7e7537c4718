// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's level of a newly opened folder's first images, rendered at once outside the work
// queue so that the first screen fills without waiting behind queued work.
#include "Cache/CacheLife.h"
#include "Cache/Invalidation/ImageNotification.h"
#include "Cache/MultiResolutionCache.h"
#include "Cache/Queue/CacheWorkQueue.h"
#include "Cache/Generation/RenderStart.h"

#include <algorithm>

namespace vt {

namespace fs = std::filesystem;

void MultiResolutionCache::generateLevelNow(const std::vector<fs::path>& images, Resolution level) {
    const std::size_t count = std::min(images.size(), kImmediateRenderLimit);
    for (std::size_t i = 0; i < count; ++i) {
        platform::DispatchQueue::global(platform::QoS::userInitiated)->async([life = life, image = images[i],
                                                                              level] {
            life->run([&](MultiResolutionCache& cache) {
                const XMPTransformState state = cache.xmpTransform(image);
                if (cache.isCacheValid(image, level, state) || cache.isUndecodable(image)) return;
                // Another generation of this level is running; nothing waits for it here.
                const std::string key = levelKey(image, level, state);
                if (!cache.queue->claimLevelKey(key)) return;

                const auto generated = renderFromCurrentContent(
                    &cache, pathHash(image), *cache.invalidations, kMaxSupersededRedos,
                    [&] { return cache.generateLevel(image, level, state); });
                // A source still being copied, or a cache that cannot be written, says nothing
                // about whether the image can be decoded.
                if (!generated && generated.error().blamesSource())
                    cache.recordFailure(image, kImmediateRenderFailureWeight, generated.error().message);

                const LevelResult answer = generated ? LevelResult(generated->url) : LevelResult(generated.error());
                for (const LevelCompletion& waiter : cache.queue->releaseLevelKey(key))
                    if (waiter) waiter(answer);

                if (generated && level == Resolution::tiny)
                    postImageNotification(thumbnailReadyNotification, image);
            });
        });
    }
}

}  // namespace vt
