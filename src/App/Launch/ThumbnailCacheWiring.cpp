// SPDX-License-Identifier: GPL-3.0-or-later
#include "App/Launch/ThumbnailCacheWiring.h"

#include "App/Launch/FolderServiceInstalls.h"
#include "Browser/Items/BrowserItem.h"
#include "Browser/Items/ImageTypeTest.h"
#include "Browser/Model/FolderManager.h"
#include "Cache/CacheLaunchHooks.h"
#include "Cache/FavoritePreviews/FavoriteThumbnailStore.h"
#include "Cache/FolderPreview/FolderPreviewCache.h"
#include "Cache/MultiResolutionCache.h"
#include "Cache/OpenEditors/CacheInvalidationHook.h"
#include "Cache/Scheduler/ThumbnailScheduler.h"
#include "Cache/TexturePreloader/TexturePreloader.h"
#include "Platform/Files/PackageDirectoryName.h"
#include "Utils/FileMonitor/FileMonitor.h"

namespace vt::launch {

using URL = std::filesystem::path;

// Makes the thumbnail cache follow file changes and lets the folder model drive it, along with the
// scheduler, the texture preloader and the preview stores, through plain functions. The folder
// model's calls are forwarded to whichever shared object does the work, looked up at each call.
// Favourite previews are handled apart, in two steps: the last session's are restored first, then
// refreshed.
void connectThumbnailCache() {
    MultiResolutionCache& cache = MultiResolutionCache::shared();
    cache.startFileChangeSubscription();
    installCacheInvalidationHook();
    LaunchInstalls::note("cache invalidation hook", &CacheInvalidationHook::isInstalled);

    FolderServices& services = FolderManager::shared().services();
    services.setPriorityDirectory = [](const std::optional<URL>& folder) {
        MultiResolutionCache::shared().setPriorityDirectory(folder);
    };
    services.cancelQueuedPrefetch = [] { MultiResolutionCache::shared().cancelQueuedPrefetch(); };
    services.generateGridLevelNow = [](const std::vector<URL>& images) {
        // The grid resolution is asked for at each call, so it is not frozen at its value during
        // launch.
        MultiResolutionCache::shared().generateLevelNow(images, ThumbnailScheduler::gridResolution());
    };
    services.scheduleFolder = [](const URL& folder, std::vector<std::shared_ptr<const URL>> images) {
        // The list is taken by value and moved on; the paths themselves are shared, so no path is
        // copied.
        ThumbnailScheduler::shared().scheduleFolder(folder, std::move(images));
    };
    services.startSidecarMonitoring = [](const URL& image, const std::function<bool()>& stillShown) {
        // The watch is registered under the browser's own holder, which keeps it distinct from
        // watches that others hold on the same files.
        MultiResolutionCache::shared().startSidecarMonitoring(image, FileMonitor::Holder::browser, stillShown);
    };
    services.releaseSidecarMonitoring = [](const URL& left, const URL& shown) {
        // Watches are started through the cache but released directly at the file monitor, so a
        // change to how one side registers has to be matched on the other.
        FileMonitor::shared().releaseFolders(left, shown);
    };
    services.refreshIfStale = [](const URL& image) { MultiResolutionCache::shared().refreshIfStale(image); };
    services.warmTextures = [](const URL& folder, const std::vector<ImageFile>& images) {
        // The arguments change places here: the preloader wants the images first and the folder
        // second.
        TexturePreloader::shared().warmFolderShared(sharedImageURLs(images), folder);
    };
    services.scheduleFolderPreviewCrawl = [](const URL& folder, int maxDepth, int maxFolders) {
        FolderPreviewCache::shared().scheduleCrawl(folder, maxDepth, maxFolders);
    };
    services.refreshFavoritePreview = [](const URL& folder, bool force) {
        FavoriteThumbnailStore::shared().refresh(folder, force);
    };
    services.removeFavoritePreview = [](const URL& folder) { FavoriteThumbnailStore::shared().remove(folder); };
    // The list repeats the services set above. One that is added there but not here would not be
    // covered by the note.
    noteFolderServices("folder model's thumbnail cache", &FolderServices::setPriorityDirectory,
                       &FolderServices::cancelQueuedPrefetch, &FolderServices::generateGridLevelNow,
                       &FolderServices::scheduleFolder, &FolderServices::startSidecarMonitoring,
                       &FolderServices::releaseSidecarMonitoring,
                       &FolderServices::refreshIfStale, &FolderServices::warmTextures,
                       &FolderServices::scheduleFolderPreviewCrawl, &FolderServices::refreshFavoritePreview,
                       &FolderServices::removeFavoritePreview);
}

void restoreFavouritePreviews(const std::vector<URL>& favourites) {
    FavoriteThumbnailStore& store = FavoriteThumbnailStore::shared();
    // Two tests: whether a file is an image, and whether a name is that of a package directory.
    // The second looks at the last path component alone, so /a/b.app/c is judged by c.
    store.setFileTests({&isImageFileCached, [](const URL& url) {
                            return platform::isPackageDirectoryName(url.filename().string());
                        }});
    LaunchInstalls::note("favourite previews' file tests", [] { return FavoriteThumbnailStore::shared().hasInstalledFileTests(); });
    // Comes after the file tests, so that they are there for whatever the restore looks at.
    store.restorePersisted(favourites);
}

void refreshFavouritePreviews(const std::vector<URL>& favourites) {
    // Meant to follow restoreFavouritePreviews, which gives the store its file tests.
    FavoriteThumbnailStore::shared().refreshAll(favourites, false);
}

}  // namespace vt::launch
