// SPDX-License-Identifier: GPL-3.0-or-later
// Batches for the image the browser shows and the images beside it, and the completion that
// turns a single-level answer into a picture.
#include "Cache/CacheLife.h"
#include "Cache/MultiResolutionCache.h"
#include "Platform/Image/ImageSource.h"
#include "Utils/Logging/Log.h"

namespace vt {

namespace fs = std::filesystem;

// Requests levels for the shown image and its neighbours, and adapts a level's file answer to a
// callback that wants a picture. The three request methods pass their arguments on to
// generateCaches unchanged and differ only in what they log on completion. The adapter opens and
// decodes the file when the answer arrives, on whichever thread gives it.
void MultiResolutionCache::generateCachesForCurrentImage(const fs::path& image, const std::vector<Resolution>& levels,
                                                         Lane lane, std::int64_t priorityBoost) {
    generateCaches(image, levels, lane, priorityBoost, [](const LevelURLMap& found) {
        VT_BLOG("⚡ HIGH PRIORITY: Generated " + std::to_string(found.size()) + " caches for current image");
    });
}

// The priority named in the log is text only; what counts is the lane and boost the caller passes.
void MultiResolutionCache::generateCachesForPreviousImage(const fs::path& image, const std::vector<Resolution>& levels,
                                                          Lane lane, std::int64_t priorityBoost) {
    generateCaches(image, levels, lane, priorityBoost,
                 [](const LevelURLMap&) { VT_BLOG("← MEDIUM PRIORITY: Generated caches for previous image"); });
}

void MultiResolutionCache::generateCachesForNextImage(const fs::path& image, const std::vector<Resolution>& levels,
                                                      Lane lane, std::int64_t priorityBoost) {
    generateCaches(image, levels, lane, priorityBoost,
                 [](const LevelURLMap&) { VT_BLOG("→ MEDIUM PRIORITY: Generated caches for next image"); });
}

LevelCompletion MultiResolutionCache::levelImageFromResult(PictureCallback callback) const {
    // The closure keeps its own copy of `life` and does not capture `this`, so it can still be
    // called once the cache has gone. Each path calls the callback once, with nullopt for a
    // failure, so the requester is not left waiting.
    return [life = life, callback = std::move(callback)](const LevelResult& result) {
        if (!life->isAlive() || !result.ok()) {
            callback(std::nullopt);
            return;
        }
        auto source = platform::ImageSource::open(result.value());
        if (!source) {
            callback(std::nullopt);
            return;
        }
        auto picture = source->decode();
        if (!picture) {
            callback(std::nullopt);
            return;
        }
        callback(std::move(picture).value());
    };
}

}  // namespace vt
