// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Participant/SharedFolderParticipantService.h"

#include "Metadata/Sidecar/XMPWriteGuard.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "SharedFolders/Catalog/EntitledCloudContainer.h"
#include "SharedFolders/Participant/SidebarFavourites.h"
#include "Sync/Manager/LibrarySyncSettings.h"
#include "Utils/Logging/Log.h"

namespace vt {

namespace fs = std::filesystem;

// Starts the participant service, answers lookups about local copies and passes changes between
// queues. start() queues runStartUp on the work queue, where the catalogue is loaded, reconciled
// and saved before the sidebar and observers are told on the main queue. Listing the shared zones
// blocks on the cloud, so it goes to a background queue. Lookups take the current snapshot and
// read that, without waiting for the work queue. Queued blocks that call back into the service
// hold it weakly and do nothing once it is gone.
SharedFolderParticipantService& SharedFolderParticipantService::shared() {
    static platform::detail::NoDestructor<std::shared_ptr<SharedFolderParticipantService>> service(
        make(SharedFolderContext::standard()));
    return **service;
}

// The service has to be owned by a shared_ptr: without one weak_from_this() is empty, and the
// blocks queued here would find no service to run on.
std::shared_ptr<SharedFolderParticipantService> SharedFolderParticipantService::make(SharedFolderContext context) {
    return std::make_shared<SharedFolderParticipantService>(std::move(context));
}

// context_ is declared first and so initialized first, which is why the queues below read context_
// and not the moved-from parameter. The empty snapshot gives lookups something to read before the
// catalogue is loaded.
SharedFolderParticipantService::SharedFolderParticipantService(SharedFolderContext context)
    : context_(std::move(context)),
      work_(context_.work ? context_.work : platform::DispatchQueue::serial(queueLabel, platform::QoS::utility)),
      main_(context_.main ? context_.main : platform::DispatchQueue::main()),
      snapshot_(std::make_shared<SharedFolderSnapshot>()),
      previewDecoding_(context_.previewDecoding
                           ? context_.previewDecoding
                           : platform::DispatchQueue::concurrent(std::string(queueLabel) + ".previews", platform::QoS::utility)) {}

std::shared_ptr<cloud::Container> SharedFolderParticipantService::cloudContainer() const {
    return context_.cloud ? context_.cloud : entitledCloudContainer();
}

void SharedFolderParticipantService::log(const std::string& line) const {
    if (context_.log) context_.log(line);
    else VT_BLOG(line);
}

std::chrono::system_clock::time_point SharedFolderParticipantService::now() const {
    return context_.clock ? context_.clock->now() : platform::Clock::current().now();
}

// May be null when no sidebar is installed; callers must check.
std::shared_ptr<SidebarFavourites> SharedFolderParticipantService::favourites() const {
    return context_.favourites ? context_.favourites : SidebarFavourites::installed();
}

// ---- Start-up

void SharedFolderParticipantService::start() {
    // Set before the block is queued, because the block tests it when its turn comes.
    running_ = true;
    connectToLibrarySync();
    std::weak_ptr<SharedFolderParticipantService> weak = weak_from_this();
    work_->async([weak] {
        if (auto self = weak.lock(); self && self->running_) self->runStartUp();
    });
}

// Keeps a start-up that is still queued from running; one already under way runs to its end.
void SharedFolderParticipantService::stop() { running_ = false; }

void SharedFolderParticipantService::runStartUp() {
    loadCatalog();
    // Must come before the trees and devices are collected, since the keys forgotten here decide
    // what counts as not yet surfaced.
    const bool surfacingReset = forgetSurfacingOfOlderBuilds();
    Reconciliation reconciliation = reconcileDeviceDirectories();
    // Trees too: those the sync tool downloaded while no sidebar could pin them.
    std::vector<TreeToSurface> trees = treesToSurface();
    std::vector<DeviceToSurface> devices = devicesToSurface();
    // One save covers all the steps above and comes before the sidebar work is queued. The lists
    // are tested here because they are moved away below.
    if (surfacingReset || reconciliation.changed || !trees.empty() || !devices.empty()) saveCatalog();
    publishReadOnlyRoots();
    surfaceTreesOnMain(std::move(trees));
    notifySharedFoldersChanged();
    surfaceOnMain(std::move(devices), std::move(reconciliation.renamedRoots));

    bool holdsSharedFolder = false;
    for (const auto& entry : catalog_.folders)
        if (!entry.isFromDevice()) holdsSharedFolder = true;
    // Only a stored true means the user turned library sync on, as the sync manager reads it.
    bool syncEnabled = false;
    if (context_.isLibrarySyncEnabled) {
        syncEnabled = context_.isLibrarySyncEnabled();
    } else {
        syncEnabled = platform::UserDefaults::standard().optionalBool(LibrarySyncSettings::enabledKey).value_or(false);
    }
    // Either reason is enough: a shared folder already held is refreshed even with library sync
    // off, and with sync on the zones are listed even when no folder is held yet.
    if (holdsSharedFolder || syncEnabled) startZoneRefresh();
}

void SharedFolderParticipantService::startZoneRefresh() {
    runInBackground([](SharedFolderParticipantService& self) { self.rereadSharedZones(); });
}

void SharedFolderParticipantService::runInBackground(std::function<void(SharedFolderParticipantService&)> body) {
    // The block keeps its own copy of the group, so it can leave it after the service is
    // destroyed. Entering before the block is queued makes a wait that begins right afterwards
    // count it.
    platform::DispatchGroup group = backgroundWork_;
    group.enter();
    platform::DispatchQueue::global(platform::QoS::defaultQoS)
        ->async([weak = weak_from_this(), body = std::move(body), group]() mutable {
            // Only the body depends on the service; leave() runs either way, or a waiter would
            // hang.
            if (auto self = weak.lock()) body(*self);
            group.leave();
        });
}

void SharedFolderParticipantService::rereadSharedZones() {
    if (context_.refreshSharedZones) context_.refreshSharedZones();
    else refreshSharedZones();
}

// ---- Lookups

SharedFolderSnapshotPtr SharedFolderParticipantService::snapshot() const {
    // The lock covers just the copy of the pointer. A reader keeps its snapshot even if a newer
    // one is published meanwhile.
    std::lock_guard lock(snapshotLock_);
    return snapshot_;
}

std::shared_ptr<const SharedFolderEntry> SharedFolderParticipantService::entryContaining(const URL& url) const {
    // The cheap test comes first, so paths outside the copies are not standardized or searched
    // for.
    if (!isInsideSharedMirror(url)) return nullptr;
    const std::string path = platform::standardizedPath(url).string();
    SharedFolderSnapshotPtr current = snapshot();
    const SharedFolderEntry* entry = current->entryContaining(path);
    // The entry lives as long as the snapshot that holds it.
    return entry ? std::shared_ptr<const SharedFolderEntry>(current, entry) : nullptr;
}

std::shared_ptr<const SharedFolderEntry> SharedFolderParticipantService::entryHoldingAsset(const UUID& assetID) const {
    SharedFolderSnapshotPtr current = snapshot();
    const SharedFolderEntry* entry = current->entryHoldingAsset(assetID.string());
    // The returned pointer shares ownership of the snapshot while pointing at the entry, so the
    // entry stays valid for as long as the caller keeps it.
    return entry ? std::shared_ptr<const SharedFolderEntry>(current, entry) : nullptr;
}

bool SharedFolderParticipantService::hasMirroredAsset(const UUID& assetID) const {
    // The temporary snapshot lives until the comparison is done, and the raw pointer is not kept
    // beyond it.
    return snapshot()->entryHoldingAsset(assetID.string()) != nullptr;
}

std::optional<std::string> SharedFolderParticipantService::displayNameForZone(const std::string& zoneName) const {
    SharedFolderSnapshotPtr current = snapshot();
    // Several folders may lie in one zone; the first in the snapshot's order gives the name.
    for (const auto& entry : current->entries())
        if (entry->zoneName == zoneName) return entry->displayName;
    return std::nullopt;
}

std::optional<UUID> SharedFolderParticipantService::assetIDForMirroredFile(const URL& file) const {
    if (!isInsideSharedMirror(file)) return std::nullopt;
    const fs::path standardized = platform::standardizedPath(file);
    const fs::path parent = standardized.parent_path();
    const std::string name = standardized.filename().string();
    SharedFolderSnapshotPtr current = snapshot();
    for (const auto& entry : current->entries()) {
        // The file must lie directly in the entry's directory. A file in a subfolder is not
        // matched to the folder above it, whereas entryContaining also accepts deeper paths.
        if (platform::standardizedPath(entry->localDirectory(context_.roots)) != parent) continue;
        for (const auto& [key, asset] : entry->assets)
            if (asset.localName == name) return UUID::parse(key);
    }
    return std::nullopt;
}

void SharedFolderParticipantService::noteSidecarChanged(const URL& file) {
    URL image = file;
    // Drops only the last extension: "a.heic.xmp" becomes "a.heic", while "a.xmp" becomes "a" with
    // no extension left. An image path passes unchanged.
    if (platform::lowercaseExtension(file) == "xmp") image.replace_extension();
    if (!isInsideSharedMirror(image)) return;
    std::weak_ptr<SharedFolderParticipantService> weak = weak_from_this();
    work_->async([weak, image] {
        if (auto self = weak.lock()) self->handleSidecarChange(image);
    });
}

// ---- Main-queue hops

void SharedFolderParticipantService::notifySharedFoldersChanged() {
    // The pointer is captured instead of the service, so the notice is posted even if the service
    // is gone by then. A centre given in the context must outlive the queued block.
    platform::NotificationCenter* center = context_.notifications;
    main_->async([center] {
        (center ? *center : platform::NotificationCenter::defaultCenter()).post(changedNotification);
    });
}

void SharedFolderParticipantService::followMovedFolderOnMain(const URL& from, const URL& to) {
    std::weak_ptr<SharedFolderParticipantService> weak = weak_from_this();
    main_->async([weak, from, to] {
        auto self = weak.lock();
        if (!self) return;
        // The sidebar is looked up when the block runs, so one installed after the call was queued
        // is still found.
        if (auto sidebar = self->favourites()) sidebar->followMovedFolder(from, to);
    });
}

}  // namespace vt
