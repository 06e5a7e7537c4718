// SPDX-License-Identifier: GPL-3.0-or-later
// Invalidation: the directory watcher's subscriber, invalidateCache with its deferral while a
// RAW editor holds the image, the stale-source check and clearing the whole cache.
#include "Cache/Status/CallStackSymbol.h"
#include "Cache/Generation/FailureMemory.h"
#include "Cache/Invalidation/DevelopChangeHook.h"
#include "Cache/CacheLife.h"
#include "Cache/Invalidation/ImageNotification.h"
#include "Cache/Invalidation/InvalidationGenerations.h"
#include "Cache/Invalidation/OwnChangeMemo.h"
#include "Cache/MultiResolutionCache.h"
#include "Cache/Store/LevelChangeLog.h"
#include "Cache/Store/CacheMetadata.h"
#include "Cache/Queue/CacheWorkQueue.h"
#include "Cache/OpenEditors/RawEditorRegistry.h"
#include "Cache/Invalidation/SidecarImageMatch.h"
#include "Cache/Scheduler/ThumbnailScheduler.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Utils/FileMonitor/FileMonitor.h"
#include "Utils/Logging/Log.h"

#include <chrono>
#include <set>
#include <system_error>

namespace vt {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kLoggedCallers = 4;

// The callers of the function that called this one, as " ← "-joined symbols.
__attribute__((noinline)) std::string callersOfCaller() {
    // [0] is this function, [1] its caller.
    const std::vector<std::string> stack = callStackSymbols();
    std::string text;
    for (std::size_t i = 2; i < stack.size() && i < 2 + kLoggedCallers; ++i) {
        if (i > 2) text += " ← ";
        text += symbolNameFromCallStackLine(stack[i]);
    }
    return text;
}

// Every level and metadata file of every develop state but `keep`. The folder itself and
// the hidden temporary files of renders still writing stay: their renders file them under the
// invalidation count and discard them when it has changed.
void removeFilesExcept(const fs::path& folder, const std::set<std::string>& keep) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (keep.count(name) || name.rfind('.', 0) == 0) continue;
        std::error_code ignored;
        fs::remove_all(it->path(), ignored);
    }
}

}  // namespace

void MultiResolutionCache::startFileChangeSubscription() { startFileChangeSubscription(FileMonitor::shared()); }

void MultiResolutionCache::startFileChangeSubscription(FileMonitor& monitor) {
    monitor.subscribe("MultiResolutionCache", [life = life](const fs::path& file) {
        life->run([&](MultiResolutionCache& cache) { cache.handleFileChange(file); });
    });
}

void MultiResolutionCache::handleFileChange(const fs::path& file) {
    VT_BLOG("📁 FileMonitor callback triggered for: " + file.filename().string());
    const std::string extension = platform::lowercaseExtension(file);
    if (extension != "xmp" && extension != "acr") {
        invalidateCache(file, false, true);
        return;
    }
    // The photos that read the sidecar, by the rule that decides which photo of a stem owns
    // it; for one no photo reads (or that is gone), the photos it is named after: the whole
    // base name first ("IMG 7 (1).xmp" belongs to "IMG 7 (1).jpg"), then the name cut before
    // its last "(", for copies such as "IMG_0001(2).xmp" of IMG_0001.
    const fs::path folder = file.parent_path();
    const std::string baseName = file.stem().string();
    std::vector<fs::path> images = XMPSidecarManager::imagesReadingSidecar(file);
    if (images.empty()) images = imagesForSidecar(folder, baseName);
    if (images.empty()) {
        if (const auto open = baseName.rfind('('); open != std::string::npos)
            images = imagesForSidecar(folder, baseName.substr(0, open));
    }
    if (images.empty()) {
        VT_BLOG("⚠️ XMP sidecar changed but no matching image found: " + baseName);
        return;
    }
    for (const fs::path& image : images) {
        VT_BLOG("📋 XMP sidecar changed for image: " + image.filename().string());
        invalidateCache(image, true, true);
    }
}

void MultiResolutionCache::invalidateCache(const fs::path& image, bool developChange, bool fromMonitor) {
    const std::string name = image.filename().string();
    const std::string path = platform::standardizedPath(image).string();
    const Date now = platform::Clock::current().now();

    if (fromMonitor) {
        const std::optional<Date> last = ownChanges->last(path);
        if (last && now - *last < std::chrono::duration<double>(kMonitorEchoWindow)) {
            VT_BLOG("🌀 [REFRESH] monitor skip " + name + " — own write, already invalidated");
            return;
        }
        // The RAW or JPEG twin of the image being edited: refreshed when the editor closes.
        if (developChange && isOpenInRawEditor(image) && !isImageOpenInRawEditor(image)) {
            holdBackGridRefresh(image);
            VT_BLOG("🧾 grid refresh deferred for " + name + " (twin of an open editor)");
            return;
        }
    } else {
        rememberOwnChange(image);
    }

    VT_BLOG("🌀 [REFRESH] invalidateCache " + name + " developChange=" + (developChange ? "true" : "false") +
            " from: " + callersOfCaller());

    XMPSidecarManager::invalidate(image);
    clearFailures(image);

    if (developChange && isImageOpenInRawEditor(image)) {
        // The editor shows the image live; its old levels stay in use until it closes.
        holdBackGridRefresh(image);
        ThumbnailScheduler::shared().noteEditorBusy(kDeferredRefreshEditorBusy);
        VT_BLOG("🧾 grid refresh deferred for " + name + " (open in editor)");
        return;
    }
    dropHeldBackGridRefresh(image);

    if (developChange && !fromMonitor) platform::onMain([image] { DevelopChangeHook::noteDevelopChanged(image); });

    // Counted now, deleted later: a render that starts from here on reads the new content,
    // and the deletion spares what it files.
    invalidations->raise(pathHash(image));
    processingQueue->async([life = life, image] {
        life->run([&](MultiResolutionCache& cache) {
            // Those waiting are told the image changed, not that it failed: they may ask again.
            cache.abandonWorkForImage(image, GenerationError::superseded());
            cache.invalidations->deleteStale(pathHash(image), [&](const std::set<std::string>& keep) {
                removeFilesExcept(cache.imageFolder(image), keep);
            });
            postImageNotification("CacheInvalidated", image);
            cache.generateCache(image, Resolution::tiny, 0, Lane::visible, 0);
        });
    });
}

void MultiResolutionCache::rememberOwnChange(const fs::path& image) {
    const std::string path = platform::standardizedPath(image).string();
    ownChanges->remember(path, platform::Clock::current().now());
}

void MultiResolutionCache::refreshIfStale(const fs::path& image) {
    // Levels served by the provider have no source here to compare with.
    if (cacheSuffixOverrideProvider && cacheSuffixOverrideProvider(image)) return;
    const auto source = sourceIdentity(image);
    if (!source) return;
    const auto metadata = readMetadata(metadataURL(image, xmpTransform(image)));
    if (!metadata) return;
    if (!metadata->sourceByteSize || *metadata->sourceByteSize != source->byteSize ||
        metadata->cacheCreationDate < source->modificationDate)
        invalidateCache(image, false, false);
}

void MultiResolutionCache::clearCache() {
    processingQueue->async([life = life] {
        life->run([](MultiResolutionCache& cache) {
            {
                // After the items being rendered, as when one item ran at a time.
                std::unique_lock guard(cache.queue->workQueueLock);
                cache.queue->clearingWaits = true;
                cache.queue->renderSlotFreed.wait(guard, [&] { return cache.queue->itemsRendering == 0; });
            }
            std::error_code ignored;
            // The record of level changes stays: its readers keep their place in it, and
            // levels that are gone need no note.
            for (fs::directory_iterator it(cache.cacheDirectory, ignored), end; !ignored && it != end; it.increment(ignored)) {
                if (LevelChangeLog::isOwnFile(it->path().filename().string())) continue;
                std::error_code each;
                fs::remove_all(it->path(), each);
            }
            fs::create_directories(cache.cacheDirectory, ignored);
            cache.queue->abandonQueuedSingleItems(GenerationError::cache(CacheError::failedToLoadImage));
            cache.failures->forgetAll();
            // The directory watchers stay: library sync and the cache's own subscriber rely on them.
            cache.appendLog(CacheLogEntry::info("Cache cleared"));
            {
                std::lock_guard guard(cache.queue->workQueueLock);
                cache.queue->clearingWaits = false;
            }
            cache.nextWorkItem();
        });
    });
}

}  // namespace vt
