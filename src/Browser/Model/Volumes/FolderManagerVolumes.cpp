// SPDX-License-Identifier: GPL-3.0-or-later
// Following external volumes as they are mounted and unmounted: favourites move with a disk
// that comes back elsewhere and regain their access; the open folder goes offline and back,
// shown from what the offline shadow recorded of it.
#include "Browser/Model/FolderManager.h"
#include "Browser/Model/Volumes/VolumeAccess.h"

#include "Browser/Filters/FilterState.h"
#include "Browser/Sort/GridSort.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Volumes/MountTable.h"
#include "Utils/Logging/BufferedLogger.h"

namespace vt {

namespace {

// Mount and unmount notifications reach the main queue, become a volume path and go to
// volumeDidMount or volumeDidUnmount, which compare folders with it in standard form through
// liesOnVolume. A mount first moves favourites and the open folder to the new path, so that the
// steps after it match against paths already moved. An unmount gives the access back, stops the
// watch and shows the shadow's listing or empty lists. Two more notifications, for the shadow's
// loading and reconciling, bring the open folder up to date. The observers hold the manager
// weakly.
std::string standardForm(const std::filesystem::path& url) { return platform::standardizedPath(url).string(); }

}  // namespace

std::optional<FolderManager::URL> FolderManager::volumeURLFromNotification(const platform::Notification& notification) {
    // A "path" that is missing or not a string falls through to the device path below; when
    // neither gives a string the result is empty, and both handlers then return at once.
    if (const Value* path = notification.userInfo.count("path") ? &notification.userInfo.at("path") : nullptr)
        if (const std::string* text = path->asString()) return URL(*text);
    // Appending an empty component ends the path with a separator: "/Volumes/A" becomes
    // "/Volumes/A/".
    if (const auto device = notification.userInfo.find("NSDevicePath"); device != notification.userInfo.end())
        if (const std::string* text = device->second.asString()) return URL(*text) / "";
    return std::nullopt;
}

void FolderManager::observeVolumeNotifications() {
    auto& center = platform::NotificationCenter::defaultCenter();
    std::weak_ptr<FolderManager> weak = weak_from_this();
    auto observe = [&](const char* name, void (FolderManager::*handler)(const std::optional<URL>&)) {
        volumeObservations_.emplace_back(
            center, center.addObserver(name, platform::DispatchQueue::main(), [weak, handler](const platform::Notification& n) {
                // The locked pointer keeps the manager alive until the handler returns.
                if (auto self = weak.lock()) ((*self).*handler)(volumeURLFromNotification(n));
            }));
    };
    observe(platform::MountTable::didMountNotification, &FolderManager::volumeDidMount);
    // One turn later, so that the open folder's watch, which counts the unmount as a change
    // of the folder, has scheduled its refresh before the watch is stopped here.
    volumeObservations_.emplace_back(
        center, center.addObserver(platform::MountTable::didUnmountNotification, platform::DispatchQueue::main(),
                                   [weak](const platform::Notification& n) {
                                       // The volume is read from the notification now and captured
                                       // by value, because `n` is only a reference and the block
                                       // runs after this observer has returned.
                                       platform::onMain([weak, volume = volumeURLFromNotification(n)] {
                                           if (auto self = weak.lock()) self->volumeDidUnmount(volume);
                                       });
                                   }));
}

void FolderManager::observeOfflineShadow() {
    auto& center = platform::NotificationCenter::defaultCenter();
    std::weak_ptr<FolderManager> weak = weak_from_this();
    volumeObservations_.emplace_back(
        center, center.addObserver("OfflineDiskShadowDidLoad", platform::DispatchQueue::main(),
                                   [weak](const platform::Notification&) {
                                       auto self = weak.lock();
                                       if (!self) return;
                                       const auto current = self->currentDirectory_.get();
                                       // Opened before the shadow had loaded: show it now.
                                       if (current && !self->currentDirectoryIsAvailable_.get() &&
                                           self->currentItems_.get().empty())
                                           self->showOfflineFromShadow(*current);
                                   }));
    volumeObservations_.emplace_back(
        center, center.addObserver("OfflineDiskShadowDidReconcile", platform::DispatchQueue::main(),
                                   [weak](const platform::Notification&) {
                                       auto self = weak.lock();
                                       // The notification is not asked which volume was
                                       // reconciled: whatever folder is open is refreshed.
                                       if (self && self->currentDirectory_.get()) self->refreshCurrentDirectory();
                                   }));
}

void FolderManager::volumeDidMount(const std::optional<URL>& volume) {
    if (!volume) return;
    const std::string mountPath = standardForm(*volume);
    BufferedLogger::shared().log("💾 disk connected: " + mountPath);
    // An old path comes back when the volume was known under another one. The favourites must move
    // before the steps below, which pick folders by the new mount path.
    if (services_.volumeDidReappear)
        if (const auto oldPath = services_.volumeDidReappear(mountPath)) relocateFavorites(*oldPath, mountPath);
    reactivateFavoriteBookmarks(mountPath);
    refreshFavoriteAvailability();
    std::vector<URL> onVolume;
    // Read again after the move, so that favourites just relocated are found under the new path.
    for (const auto& folder : folders_.get())
        if (liesOnVolume(standardForm(folder.url), mountPath)) onVolume.push_back(folder.url);
    if (services_.refreshFavoritePreview)
        for (const auto& url : onVolume) services_.refreshFavoritePreview(url, true);
    saveMappedFolders();
    if (services_.scheduleReconcile) {
        std::weak_ptr<FolderManager> weak = weak_from_this();
        // The block may run much later, so it looks up the open folder then instead of capturing
        // it: the user may have gone to another folder or volume meanwhile.
        services_.scheduleReconcile(mountPath, [weak, mountPath] {
            auto self = weak.lock();
            if (!self) return;
            const auto current = self->currentDirectory_.get();
            if (current && liesOnVolume(standardForm(*current), mountPath)) self->refreshCurrentDirectory();
        });
    }
    // Read only now, since relocateFavorites may have rewritten it. When another volume's folder
    // is open, the mount ends here.
    const auto current = currentDirectory_.get();
    if (!current || !liesOnVolume(standardForm(*current), mountPath)) return;
    // Undoes what volumeDidUnmount set; while this is false, the shadow's loading may still fill
    // an empty list with the offline listing.
    currentDirectoryIsAvailable_.set(true);
    if (services_.setPriorityDirectory) services_.setPriorityDirectory(*current);
    refreshCurrentDirectory();
    // volumeDidUnmount stopped the watch, so it has to be started again for the folder.
    startMonitoringDirectory(*current);
    if (services_.scheduleFolderPreviewCrawl)
        services_.scheduleFolderPreviewCrawl(*current, folderPreviewCrawlDepth, folderPreviewCrawlMaxFolders);
    if (services_.trackFolders) services_.trackFolders(onVolume);
}

void FolderManager::relocateFavorites(const std::string& oldPath, const std::string& newPath) {
    auto list = folders_.get();
    bool changed = false;
    for (auto& folder : list) {
        const std::string path = standardForm(folder.url);
        if (!liesOnVolume(path, oldPath)) continue;
        // Only the mount prefix is exchanged. With "/Volumes/A" (10 characters) moving to
        // "/Volumes/B 1", "/Volumes/A/2024/May" keeps "/2024/May" and becomes "/Volumes/B
        // 1/2024/May"; a favourite that is the volume itself keeps an empty rest and becomes the
        // new mount path.
        const URL moved = newPath + path.substr(oldPath.size());
        const auto kind = mappedFolderKind(moved);
        // The entry is replaced whole, with a new ID and with its kind and availability looked up
        // at the new path, so an ID kept from before no longer finds it.
        folder = MappedFolder{UUID::random(), moved, kind.isPhoto, kind.isAvailable};
        changed = true;
    }
    // Published once after the loop, and not at all when no favourite lay on the old path.
    if (changed) folders_.set(std::move(list));
    // The open folder moves even when it belongs to no favourite, which is why this stands before
    // the return on `changed`.
    if (const auto current = currentDirectory_.get()) {
        const std::string path = standardForm(*current);
        if (liesOnVolume(path, oldPath)) currentDirectory_.set(URL(newPath + path.substr(oldPath.size())));
    }
    if (!changed) return;
    saveMappedFolders();
    BufferedLogger::shared().log("💾 favourites moved from " + oldPath + " to " + newPath +
                                 ": the disk came back elsewhere");
}

void FolderManager::reactivateFavoriteBookmarks(const std::string& mountPath) {
    // Works from the records stored under userDefaultsKey, not from folders_, and holds the
    // references by mount path, which is how volumeDidUnmount gives them back.
    volumeAccess_->takeForMount(mountPath, userDefaultsKey);
}

void FolderManager::volumeDidUnmount(const std::optional<URL>& volume) {
    if (!volume) return;
    const std::string mountPath = standardForm(*volume);
    BufferedLogger::shared().log("💾 disk disconnected: " + mountPath);
    if (services_.volumeDidDisappear) services_.volumeDidDisappear(mountPath);
    // The references this volume's mount took end with it.
    volumeAccess_->release(mountPath);
    refreshFavoriteAvailability();
    const auto current = currentDirectory_.get();
    // The favourites are dealt with for every unmount; the open folder is touched only when it was
    // on this volume.
    if (!current || !liesOnVolume(standardForm(*current), mountPath)) return;
    currentDirectoryIsAvailable_.set(false);
    stopMonitoringDirectory();
    // On success the lists already hold the offline listing, and clearing them below would wipe
    // it.
    if (showOfflineFromShadow(*current)) return;
    // Without a shadow listing nothing stays on show. The empty items together with the
    // unavailable flag are also what the shadow's load observer looks for, so a shadow that loads
    // later can still fill the folder.
    currentItems_.set({});
    allImages_.set({});
    filteredItems_.set({});
}

// A folder of an unmounted volume, shown from what the offline shadow recorded of it.
bool FolderManager::showOfflineFromShadow(const URL& folder) {
    // Both checks come before anything is published, so on false the caller decides what becomes
    // of the old lists.
    if (!services_.shadowListing) return false;
    const auto listing = services_.shadowListing(folder);
    if (!listing) return false;
    std::vector<BrowserItem> items;
    for (const auto& subfolder : listing->subfolders) items.push_back(BrowserItem::folder(subfolder));
    std::int64_t sidecars = 0;
    for (const auto& file : listing->files) {
        items.push_back(BrowserItem::image(ImageFile(ImageFile::identity(file.url), file.url, UUID::random(),
                                                     file.modificationDate, file.hasSidecar)));
        if (file.hasSidecar) ++sidecars;
    }
    // Sorted before publishing, in the order held by sortOrderSnapshot_; the image list below is
    // drawn from the result and so follows it.
    items = sortBrowserItems(std::move(items), sortOrderSnapshot_);
    std::vector<ImageFile> images;
    for (const auto& item : items)
        if (const auto* image = item.imageFile()) images.push_back(*image);

    currentItems_.set(items);
    allImages_.set(std::move(images));
    filteredItems_.set(items);
    isScanning_.set(false);
    scanID_.set(UUID::random());
    const auto subfolders = static_cast<std::int64_t>(listing->subfolders.size());
    // Images, subfolders, sidecars: a listing of 2 subfolders and 3 files, one of them with a
    // sidecar, gives 3, 2, 1 and a last field of 0.
    scanTally_.set(ScanTally{static_cast<std::int64_t>(allImages_.get().size()), subfolders, sidecars, 0});

    filterState_->updateOptions(items, true);
    applyFilters();
    // The items were built without metadata; the fill reads it in the background and merges it
    // into the lists published above, so they must be set by the time its batches arrive.
    startXMPFill(items, folder);
    if (services_.warmTextures) services_.warmTextures(folder, allImages_.get());
    BufferedLogger::shared().log("💾 offline: " + folder.filename().string() + " shown from the shadow — " +
                                 std::to_string(subfolders) + " folders, " + std::to_string(allImages_.get().size()) +
                                 " photos");
    return true;
}

}  // namespace vt
