// SPDX-License-Identifier: GPL-3.0-or-later
// The offline shadow's side of the launch wiring: the providers and hooks it answers for
// images of disconnected volumes, its start and its tracking of favourite folders.
#include "App/Launch/MetadataLaunchWiring.h"

#include "App/Launch/FolderServiceInstalls.h"
#include "Browser/Items/BrowserItem.h"
#include "Browser/Items/ImageTypeTest.h"
#include "Browser/Model/FolderManager.h"
#include "Cache/CacheLaunchHooks.h"
#include "Cache/Keys/OfflineShadowDevelopState.h"
#include "Cache/MultiResolutionCache.h"
#include "Metadata/OfflineShadow/OfflineDiskShadow.h"
#include "Metadata/Sidecar/XMPSidecarRedirect.h"
#include "Presets/EditHistory/RawEditHistory.h"
#include "Sync/Manager/LibrarySyncManager.h"

#include <chrono>
#include <cmath>

namespace vt::launch {

namespace {

using URL = std::filesystem::path;

// Lets the offline shadow stand in for images and folders whose volume is gone. The thumbnail
// cache asks it for identity, transform and suffix, sidecar access is redirected through it, and
// the folder model both feeds it listings and reads them back. In the other direction the shadow
// gets hooks into the cache, the edit history and library sync. These are set before the shadow
// starts, and the lambdas fetch the shared objects at the time of the call.
Date dateFromSecondsSince1970(double seconds) {
    // The seconds stay a double until the cast, so the fraction survives as far as the clock's
    // ticks can hold it: with millisecond ticks 1.5 becomes 1500.
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds)));
}

}  // namespace

void installThumbnailCacheProviders() {
    MultiResolutionCache& cache = MultiResolutionCache::shared();
    cache.sourceIdentityProvider = [](const URL& image) -> std::optional<SourceIdentity> {
        const auto entry = OfflineDiskShadow::shared().sourceIdentity(image);
        // Without an entry the cache gets no identity at all, which it can tell apart from an
        // identity with a zero date or size.
        if (!entry) return std::nullopt;
        return SourceIdentity{dateFromSecondsSince1970(entry->mtime), entry->size};
    };
    cache.xmpTransformProvider = [](const URL& image) {
        return OfflineShadowDevelopState::shared().xmpTransform(image);
    };
    cache.cacheSuffixOverrideProvider = [](const URL& image) {
        return OfflineDiskShadow::shared().cacheSuffixOverride(image);
    };
    // The test needs all three providers, because the cache would otherwise mix the shadow's
    // answers with its own for the same image.
    LaunchInstalls::note("thumbnail cache's offline shadow providers", [] {
        const MultiResolutionCache& installed = MultiResolutionCache::shared();
        return installed.sourceIdentityProvider && installed.xmpTransformProvider && installed.cacheSuffixOverrideProvider;
    });
}

void installSidecarRedirectHooks() {
    XMPSidecarRedirect::setSidecarURLOverride(
        [](const URL& image) { return OfflineDiskShadow::shared().sidecarURLOverride(image, true); });
    XMPSidecarRedirect::setSidecarWritten([](const URL& image) { OfflineDiskShadow::shared().sidecarWritten(image); });
    // Both directions are tested: where a sidecar is found, and the report that one was written.
    LaunchInstalls::note("sidecar redirection to the offline shadow", [] {
        return XMPSidecarRedirect::sidecarURLOverride() && XMPSidecarRedirect::sidecarWritten();
    });
}

std::function<void(const URL& image)> offlineEditSyncHook() {
    // The sync manager is looked up when an edit has been written back, so making this hook does
    // not touch it.
    return [](const URL& image) { LibrarySyncManager::shared().noteSidecarChanged(image); };
}

void startOfflineShadow() {
    OfflineDiskShadow& shadow = OfflineDiskShadow::shared();
    OfflineShadowHooks hooks;
    hooks.cachedVariantSuffixes = [](const URL& image) {
        return MultiResolutionCache::shared().cachedVariantSuffixes(image);
    };
    hooks.validCachedLevels = [](const URL& image) {
        // The cache answers by Resolution, the shadow's hook by pixel size, so the levels are
        // keyed anew. The map also puts them in ascending order of size, and if two resolutions
        // had the same size the later one would replace the earlier.
        std::map<int, URL> levels;
        for (const auto& [resolution, url] :
             MultiResolutionCache::shared().validCachedLevelURLs(image, std::vector<Resolution>(allResolutions.begin(), allResolutions.end())))
            levels[pixelSize(resolution)] = url;
        return levels;
    };
    hooks.isImageFile = [](const URL& file) { return isImageFileCached(file); };
    hooks.rekeyThumbnails = thumbnailRekeyHook();
    // Offline edits that lose a conflict are kept as an edit-history version.
    hooks.recordHistory = [](const URL& image, Date date, const RawDevelopClipboard::Payload& payload) {
        // The record is made on the edit history's own queue. Image, date and payload are captured
        // by value, since the references passed in may be gone by the time the block runs.
        RawEditHistory::queue()->async(
            [image, date, payload] { RawEditHistory::record(image, date, payload, std::nullopt); });
    };
    hooks.noteSidecarChangeForSync = offlineEditSyncHook();
    // The move leaves the local set spent, which is why the test after it asks the shadow itself.
    shadow.setHooks(std::move(hooks));
    LaunchInstalls::note("offline shadow's cache, history and sync hooks", [] { return OfflineDiskShadow::shared().hasEveryHook(); });

    FolderServices& services = FolderManager::shared().services();
    services.recordListing = [](const URL& folder, const std::vector<BrowserItem>& items) {
        std::vector<OfflineDiskShadow::ScannedItem> scanned;
        scanned.reserve(items.size());
        for (const BrowserItem& item : items) {
            // The flag tells folders (true) from images (false). An item that is neither is left
            // out, so the recorded list can be shorter than the browser's; the reserve above is an
            // upper bound.
            if (const URL* sub = item.folderURL())
                scanned.push_back({true, *sub});
            else if (const ImageFile* image = item.imageFile())
                scanned.push_back({false, image->url()});
        }
        OfflineDiskShadow::shared().recordListing(folder, scanned);
    };
    services.noteFolderOpened = [](const URL& folder) { OfflineDiskShadow::shared().noteFolderOpened(folder); };
    services.shadowListing = [](const URL& folder) -> std::optional<FolderServices::OfflineListing> {
        auto listing = OfflineDiskShadow::shared().shadowListing(folder);
        // Nothing recorded stays different from recorded as empty: the first returns no listing,
        // the second a listing with two empty lists.
        if (!listing) return std::nullopt;
        FolderServices::OfflineListing out{listing->subfolders, {}};
        // Files are rebuilt field by field in the folder model's own type and keep the shadow's
        // order; a field added to either type has to be carried over here.
        for (const auto& file : listing->files) out.files.push_back({file.url, file.modificationDate, file.hasSidecar});
        return out;
    };
    services.volumeDidReappear = [](const std::string& mountPoint) {
        return OfflineDiskShadow::shared().volumeDidReappear(mountPoint);
    };
    services.volumeDidDisappear = [](const std::string& mountPoint) {
        OfflineDiskShadow::shared().volumeDidDisappear(mountPoint);
    };
    services.scheduleReconcile = [](const std::string& mountPoint, std::function<void()> done) {
        // The callback is moved on, so the shadow becomes its holder and decides when it runs.
        OfflineDiskShadow::shared().scheduleReconcile(mountPoint, std::move(done));
    };
    services.trackFolders = [](const std::vector<URL>& folders) { OfflineDiskShadow::shared().trackFolders(folders); };
    noteFolderServices("folder model's offline shadow", &FolderServices::recordListing, &FolderServices::noteFolderOpened,
                       &FolderServices::shadowListing, &FolderServices::volumeDidReappear,
                       &FolderServices::volumeDidDisappear, &FolderServices::scheduleReconcile,
                       &FolderServices::trackFolders);

    // Started last, once its own hooks and the folder model's services are in place, so that work
    // it begins finds them set.
    shadow.start();
}

void trackFavouriteFolders(const std::vector<URL>& folders) {
    // The same call as the folder model's trackFolders service, for launch code that already holds
    // the list.
    OfflineDiskShadow::shared().trackFolders(folders);
}

}  // namespace vt::launch
