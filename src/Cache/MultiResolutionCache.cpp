// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/MultiResolutionCache.h"

#include "Cache/Generation/FailureMemory.h"
#include "Cache/Invalidation/InvalidationGenerations.h"
#include "Cache/Invalidation/OwnChangeMemo.h"
#include "Cache/Keys/ImageFolderName.h"
#include "Cache/Queue/CacheWorkQueue.h"
#include "Cache/Status/CacheActivityLog.h"
#include "Cache/Store/LevelChangeLog.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Files/Paths.h"

#include <string>
#include <system_error>

namespace vt {

namespace fs = std::filesystem;

// Sets up and ends the cache and builds the paths of its files. The image's path alone picks the
// folder, while the develop state or the override provider picks the suffix inside it. Level and
// metadata names both take their suffix from variantSuffix, which keeps the files of one variant
// together.
MultiResolutionCache& MultiResolutionCache::shared() {
    static platform::detail::NoDestructor<MultiResolutionCache> instance(platform::Paths::cachesFolder());
    return instance.get();
}

// Members are initialised in the order the header declares them: processingQueue has to precede
// queue, which receives it, and cacheDirectory has to precede levelChangeLog, which reads the
// member because the parameter has been moved from.
MultiResolutionCache::MultiResolutionCache(fs::path directory)
    : cacheDirectory(std::move(directory)),
      processingQueue(platform::DispatchQueue::serial("com.plumbrook.cache.processing", platform::QoS::utility)),
      queue(std::make_unique<CacheWorkQueue>(processingQueue, kImmediateRenderLimit)),
      activity(std::make_unique<CacheActivityLog>()),
      invalidations(std::make_unique<InvalidationGenerations>()),
      failures(std::make_unique<FailureMemory>()),
      levelChangeLog(std::make_unique<LevelChangeLog>(cacheDirectory)),
      ownChanges(std::make_unique<OwnChangeMemo>(kInternalInvalidationMemoLimit, kMonitorEchoWindow)) {
    std::error_code ignored;
    fs::create_directories(cacheDirectory, ignored);
}

// Defined where the collaborators' types are complete.
MultiResolutionCache::~MultiResolutionCache() {
    // Running work finishes first; nothing deferred reaches this object afterwards.
    life->end();
    answerPendingWorkCancelled();
}

std::string MultiResolutionCache::pathHash(const fs::path& image) { return imageFolderName(image); }

fs::path MultiResolutionCache::imageFolder(const fs::path& image) const { return cacheDirectory / pathHash(image); }

std::string MultiResolutionCache::variantSuffix(const fs::path& image, const XMPTransformState& state) const {
    // Asked anew every time: the provider's answers change as volumes come and go.
    if (cacheSuffixOverrideProvider) {
        // An empty text is an answer too: it names the variant without a suffix, even when the
        // state has adjustments.
        if (auto suffix = cacheSuffixOverrideProvider(image)) return *suffix;
    }
    // With the suffix digits 0a1b2c3d the 1024 level is named "1024_x0a1b2c3d.heic"; without
    // adjustments it is "1024.heic".
    if (state.hasAdjustments()) return "_x" + state.cacheKeySuffix();
    return {};
}

fs::path MultiResolutionCache::levelURL(const fs::path& image, Resolution level, const XMPTransformState& state) const {
    return imageFolder(image) / (std::to_string(pixelSize(level)) + variantSuffix(image, state) + ".heic");
}

// The name carries no pixel size, so all levels of a variant share one metadata file.
fs::path MultiResolutionCache::metadataURL(const fs::path& image, const XMPTransformState& state) const {
    return imageFolder(image) / ("metadata" + variantSuffix(image, state) + ".json");
}

}  // namespace vt
