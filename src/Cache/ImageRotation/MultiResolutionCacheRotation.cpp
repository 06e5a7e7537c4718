// SPDX-License-Identifier: GPL-3.0-or-later
// Quarter-turn rotations: the turn goes into the sidecar, and the cached levels are turned by
// their own pixels instead of being rendered again from the source.
#include "Cache/Invalidation/DevelopChangeHook.h"
#include "Cache/Store/HEICLevelWriter.h"
#include "Cache/CacheLife.h"
#include "Cache/Invalidation/ImageNotification.h"
#include "Cache/MultiResolutionCache.h"
#include "Metadata/Orientation/XMPOrientation.h"
#include "Metadata/Sidecar/XMPWriteError.h"
#include "Metadata/OrientationService/ApplyOrientationToImage.h"
#include "Metadata/OrientationService/XMPOrientationService.h"
#include "Metadata/Undo/SidecarUndoHook.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/System/PendingWrites.h"
#include "Platform/Image/ImageSource.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Utils/Logging/Log.h"

#include <cmath>
#include <system_error>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Settings whose look depends on the image's geometry: turning the old pixels is only a
// stand-in until the level is rendered again from the source.
bool needsRenderAfterTurn(const XMPTransformState& state) {
    return state.hasCrop || state.hasVisibleStraighten() ||
           (state.ofxPlugin && !state.ofxPlugin->empty());
}

}  // namespace

const platform::QueuePtr& MultiResolutionCache::rotationQueue() {
    static platform::detail::NoDestructor<platform::QueuePtr> queue(
        platform::PendingWrites::serialQueue("plumbrook.cache.rotation", platform::QoS::userInitiated));
    return *queue;
}

const platform::QueuePtr& MultiResolutionCache::rotatedLevelsQueue() {
    // Not a write the user asked for: a quit abandons it, and the levels of the new state are
    // rendered again on the next start.
    static platform::detail::NoDestructor<platform::QueuePtr> queue(
        platform::DispatchQueue::serial("plumbrook.cache.rotated-levels", platform::QoS::utility));
    return *queue;
}

void MultiResolutionCache::writeRotationAndRotateLevels(const fs::path& image, std::int64_t quarterTurns,
                                                        std::shared_ptr<SidecarUndoTransaction> transaction,
                                                        RotationCompletion completion) {
    rotationQueue()->async([life = life, image, quarterTurns, transaction = std::move(transaction),
                            completion = std::move(completion)] {
        life->run([&](MultiResolutionCache& cache) {
            const XMPTransformState before = cache.xmpTransform(image);
            // The watcher's echo of this sidecar write would drop the levels turned below.
            cache.rememberOwnChange(image);
            // The sidecar writer files the write under the thread's current transaction.
            auto rotated = SidecarUndoHook::withTransaction(
                transaction, [&] { return XMPOrientationService::shared().rotate(image, quarterTurns); });
            platform::onMain([completion, rotated] {
                if (completion) completion(rotated);
            });
            if (!rotated) return;
            const XMPTransformState after = cache.xmpTransform(image);
            // Encoding the turned levels of a large selection takes seconds: the next photo's
            // sidecar write, which a quit waits for, never waits behind it. The states are
            // taken here, as the later turns of the same photo may be written before these
            // levels are turned.
            rotatedLevelsQueue()->async([life = cache.life, image, quarterTurns, before, after] {
                life->run([&](MultiResolutionCache& levels) {
                    levels.rotateCachedLevels(image, quarterTurns, before, after);
                    levels.rememberOwnChange(image);
                });
                platform::onMain([image] {
                    platform::NotificationCenter::defaultCenter().post("ImageRotationChanged", nullptr,
                                                                       {{"imageURL", Value(image)}});
                    DevelopChangeHook::noteDevelopChanged(image);
                });
            });
        });
    });
}

std::vector<Resolution> MultiResolutionCache::rotateCachedLevels(const fs::path& image, std::int64_t quarterTurns,
                                                                 const XMPTransformState& before,
                                                                 const XMPTransformState& after) {
    // Two's complement: -1 turns like 3.
    const std::int64_t turns = quarterTurns & 3;
    if (turns == 0) return {};
    if (after == before) return {};

    const std::string name = image.filename().string();
    std::vector<Resolution> rotated;
    for (Resolution level : allResolutions) {
        if (!isCacheValid(image, level, before)) continue;
        auto source = platform::ImageSource::open(levelURL(image, level, before));
        if (!source) continue;
        auto picture = source->decode();
        if (!picture) continue;
        auto turned = applyOrientationToImage(picture.value(), false, turns);
        if (!turned) continue;
        std::error_code ec;
        fs::create_directories(imageFolder(image), ec);
        if (ec) continue;
        if (!writeLevel(*turned, levelURL(image, level, after), level, true)) continue;
        const auto written = writeVariantMetadata(image, after, {level}, stampSource(image));
        if (!written || *written != MetadataWrite::written) continue;
        verifyJustWritten(image, level, after);
        rotated.push_back(level);
        if (rotated.size() == 1) postImageNotification("CacheInvalidated", image);
    }

    if (rotated.empty()) {
        VT_BLOG("🔄 ROTATE: " + name + " — no level to turn, rendered again");
        return {};
    }
    std::string sizes;
    for (Resolution level : rotated) {
        if (!sizes.empty()) sizes += ',';
        sizes += std::to_string(pixelSize(level));
    }
    VT_BLOG("🔄 ROTATE: " + name + " → " + sizes + " px turned from the cache (tiff:Orientation " +
            (after.orientation ? std::to_string(*after.orientation) : std::string("—")) + ")");

    if (needsRenderAfterTurn(before)) {
        platform::DispatchQueue::global(platform::QoS::utility)->async([life = life, image, rotated, after] {
            life->run([&](MultiResolutionCache& cache) {
                for (Resolution level : rotated) (void)cache.generateLevel(image, level, after);
                postImageNotification("CacheInvalidated", image);
            });
        });
    }
    return rotated;
}

}  // namespace vt
