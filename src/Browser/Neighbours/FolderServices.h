// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Items/BrowserItem.h"
#include "Browser/Items/ImageFile.h"
#include "Metadata/Model/XMPMetadata.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vt {

// The services of other areas that opening, listing and watching a folder call. Each area
// installs its own entries at start-up on the model it serves; an entry left empty is a
// service that is not part of this build yet, and calling it does nothing. Set them on the
// main thread before the first folder opens; the model copies an entry into background work
// when that work is requested, so the functions must be callable from the threads named.
struct FolderServices {
    using URL = std::filesystem::path;

    // --- Sidecar lookup and memoised reading (the model's XMPSidecarManager) ---
    // Whether the image has a sidecar file; locates it, reads nothing. Scan queue.
    std::function<bool(const URL& image)> hasSidecar;
    // The image's parsed sidecar, memoised; nothing when it has none. Called on the main
    // thread for a single image and on the sidecar-fill queue for a listing.
    std::function<std::optional<XMPMetadata>(const URL& image)> sidecarMetadata;
    // A reader for one background fill: one manager whose parse cache serves all of that
    // fill's images (twins share a sidecar). Called on the main thread; the reader runs on
    // the fill queue. Without it the fill reads through `sidecarMetadata`.
    std::function<std::function<std::optional<XMPMetadata>(const URL& image)>()> makeSidecarFillReader;

    // --- Offline shadow of disconnected volumes (OfflineDiskShadow) ---
    // Records a folder listed alone with its items. Main thread; works on the shadow's queue.
    std::function<void(const URL& folder, const std::vector<BrowserItem>& items)> recordListing;
    // Brings the shadow up to date about an opened folder. Main thread.
    std::function<void(const URL& folder)> noteFolderOpened;
    // What the shadow knows of a folder of an unmounted volume.
    struct OfflineListing {
        struct File {
            URL url;
            Date modificationDate;
            bool hasSidecar = false;
        };
        std::vector<URL> subfolders;
        std::vector<File> files;
    };
    // OfflineDiskShadow.shadowListing. Main thread.
    std::function<std::optional<OfflineListing>(const URL& folder)> shadowListing;
    // OfflineDiskShadow.volumeDidReappear: the mount path the volume was last known at when
    // it came back elsewhere. Main thread.
    std::function<std::optional<std::string>(const std::string& mountPath)> volumeDidReappear;
    // OfflineDiskShadow.volumeDidDisappear. Main thread.
    std::function<void(const std::string& mountPath)> volumeDidDisappear;
    // OfflineDiskShadow.scheduleReconcile; the completion runs on the main queue.
    std::function<void(const std::string& mountPath, std::function<void()> completion)> scheduleReconcile;
    // OfflineDiskShadow.trackFolders. Main thread.
    std::function<void(const std::vector<URL>& folders)> trackFolders;

    // --- Library sync (LibrarySyncManager.enrollBrowsedFolder) ---
    // Hands a browsed folder and its images to library sync, which skips it when sync is
    // off or the folder is excluded. Main thread.
    std::function<void(const URL& folder, const std::vector<ImageFile>& images)> enrollBrowsedFolder;

    // --- Thumbnail cache (MultiResolutionCache, ThumbnailScheduler) ---
    // Gives the folder's work items priority; nothing clears it. Main thread.
    std::function<void(const std::optional<URL>& folder)> setPriorityDirectory;
    // Drops the prefetch work still queued for the folder left behind. Main thread.
    std::function<void()> cancelQueuedPrefetch;
    // MultiResolutionCache.generateLevelNow of these images at the grid's level
    // (ThumbnailScheduler.gridResolution). Main thread.
    std::function<void(const std::vector<URL>& images)> generateGridLevelNow;
    // ThumbnailScheduler.scheduleFolder: throttled background generation. Main thread.
    // The paths are the listing's own, shared rather than copied.
    std::function<void(const URL& folder, std::vector<std::shared_ptr<const URL>> images)> scheduleFolder;
    // Watches the image and its possible sidecars for the browser, unless `stillShown` (asked
    // under the watcher's lock) says the browser has moved on. Called on a utility queue.
    std::function<void(const URL& image, const std::function<bool()>& stillShown)> startSidecarMonitoring;
    // Stops that watching in the folders the browser left: `left` and below, except what
    // lies in `shown` (empty when nothing is shown). Main thread.
    std::function<void(const URL& left, const URL& shown)> releaseSidecarMonitoring;
    // Drops the image's cached levels when the file is newer. Called on a background queue.
    std::function<void(const URL& image)> refreshIfStale;

    // --- RAM texture tier (TexturePreloader.warm) ---
    std::function<void(const URL& folder, const std::vector<ImageFile>& images)> warmTextures;

    // --- Folder previews (FolderPreviewCache.scheduleCrawl) ---
    // Schedules a crawl of the folder's subfolders, superseding the previous one. Main thread.
    std::function<void(const URL& folder, int maxDepth, int maxFolders)> scheduleFolderPreviewCrawl;

    // --- Favourite previews (FavoriteThumbnailStore.refresh) ---
    std::function<void(const URL& folder, bool force)> refreshFavoritePreview;
    // FavoriteThumbnailStore.remove.
    std::function<void(const URL& folder)> removeFavoritePreview;
};

}  // namespace vt
