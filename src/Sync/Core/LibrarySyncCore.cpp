// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Core/LibrarySyncCore.h"

#include "Cache/FavoritePreviews/FavoriteThumbnailStore.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Files/FileUtil.h"
#include "Sync/Core/HostDisplayName.h"
#include "Sync/Engine/SyncEngineController.h"
#include "Sync/Engine/SyncStagingTable.h"
#include "Sync/Scan/ScanPaths.h"
#include "Sync/Staging/AssetRenderPipeline.h"
#include "Sync/Store/SyncStore.h"
#include "Utils/Logging/Log.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace vt {

// The core has to be owned by a shared_ptr: disable() takes weak_from_this(), which would be empty
// for an object held any other way, and its queued clearing would then do nothing.
std::shared_ptr<LibrarySyncCore> LibrarySyncCore::create(LibrarySyncContext context) {
    return std::shared_ptr<LibrarySyncCore>(new LibrarySyncCore(std::move(context)));
}

LibrarySyncCore::LibrarySyncCore(LibrarySyncContext context)
    : context_(std::move(context)),
      work_(platform::DispatchQueue::serial(workQueueLabel, platform::QoS::utility)),
      sidecarManager_(std::make_unique<XMPSidecarManager>()) {}

LibrarySyncCore::~LibrarySyncCore() = default;

// Dereferences the controller and its table without a check, so the context must carry a
// controller before anything here touches staging.
SyncStagingTable& LibrarySyncCore::staging() const { return *context_.controller->staging(); }

void LibrarySyncCore::log(std::string line) const {
    if (context_.log) context_.log(std::move(line));
    else VT_BLOG(std::move(line));
}

bool LibrarySyncCore::isSyncEnabled() const { return context_.isSyncEnabled && context_.isSyncEnabled(); }

std::string LibrarySyncCore::deviceDisplayName() const {
    return context_.deviceName ? context_.deviceName() : hostDisplayName();
}

platform::UserDefaults& LibrarySyncCore::defaults() const {
    return context_.defaults ? *context_.defaults : platform::UserDefaults::standard();
}

fs::path LibrarySyncCore::favoritePreviewDirectory() const {
    return context_.favoritePreviewDirectory.value_or(FavoriteThumbnailStore::defaultDirectory());
}

void LibrarySyncCore::refreshFavoritePreview(const fs::path& folderURL) const {
    if (context_.refreshFavoritePreview) context_.refreshFavoritePreview(folderURL);
    else FavoriteThumbnailStore::shared().refresh(folderURL, false);
}

// The index set decides whether the photo is new; a repeated call leaves it at its place in the
// queue. Queue and index have to change together, since an ID left only in the index could never
// be queued again.
void LibrarySyncCore::enqueue(const UUID& assetID) {
    if (!outboxIndex_.insert(assetID).second) return;
    outbox_.push_back(assetID);
}

// Uses a queue and index separate from enqueue()'s, so one photo can wait in both, and does not
// start the pump itself.
void LibrarySyncCore::noteHistoryChanged(const UUID& assetID) {
    if (historyOutboxIndex_.insert(assetID).second) historyOutbox_.push_back(assetID);
}

// Pumps even when the photo was already queued, so a repeated request still moves the outbox on.
void LibrarySyncCore::enqueueAndPump(const UUID& assetID) {
    enqueue(assetID);
    pumpOutbox();
}

// Rows are found by folder path plus file name: the folder part is standardized and resolved to
// match the stored spelling, and the folder must be known first. A failed read and a missing row
// both come back as nothing, so callers cannot tell them apart.
std::optional<LibrarySyncCore::AssetRow> LibrarySyncCore::rowForFile(const fs::path& fileURL) const {
    const std::string folderPath = ScanPaths::resolvedPath(platform::standardizedPath(fileURL).parent_path());
    auto folder = context_.store->folderWithMacPath(folderPath);
    if (!folder || !*folder) return std::nullopt;
    const std::string name = platform::lastPathComponent(fileURL);
    auto row = context_.store->withOpenStore(
        [&](VTSyncStoreLite& lite) { return lite.assetAtPath(folderPath, name); });
    if (!row) return std::nullopt;
    return *row;
}

std::optional<std::string> LibrarySyncCore::deviceID() {
    // Only a successful read is cached; after a failure the next call asks the store again.
    if (cachedDeviceID_) return cachedDeviceID_;
    auto uuid = context_.store->deviceUUID();
    if (!uuid) return std::nullopt;
    cachedDeviceID_ = uuid->string();
    return cachedDeviceID_;
}

std::optional<fs::path> LibrarySyncCore::syncSidecarURL(const fs::path& imageURL) const {
    auto found = sidecarManager_->sidecarURL(imageURL);
    // The manager may find a sidecar of another type; only XMP passes, in upper or lower case.
    if (!found || platform::lowercaseExtension(*found) != "xmp") return std::nullopt;
    return found;
}

void LibrarySyncCore::notifyQueueChanged(const std::optional<std::string>& message) {
    if (!onQueueChanged) return;
    const auto queued = static_cast<std::int64_t>(outbox_.size() + staging().assetCount());
    // Reports the larger of the durable count and the in-memory one, not their sum. With 4
    // durable, 3 in the outbox and 2 staged, the answer is max(4, 5) = 5.
    onQueueChanged(std::max(durablePending_.load(), queued), message);
}

// Stops the engines before emptying the two staging areas, so that they are not running while
// their records go. The queues are cleared asynchronously on the work queue, so they may still
// hold entries when this returns. The weak pointer keeps the pending block from prolonging the
// core's life; if the core is gone there is nothing left to clear.
void LibrarySyncCore::disable() {
    context_.controller->stop();
    staging().reset();
    context_.pipeline->resetStaging();
    work_->async([weak = weak_from_this()] {
        if (auto core = weak.lock()) core->clearQueues();
    });
}

// Runs on the work queue, the same one snapshot() reads these containers on. The outbox and its
// index are emptied together, otherwise enqueue() would refuse photos that are no longer queued.
void LibrarySyncCore::clearQueues() {
    outbox_.clear();
    folderOutbox_.clear();
    deleteOutbox_.clear();
    outboxIndex_.clear();
    rendering_.clear();
    announcedProxy_.clear();
    sentThumbMtime_.clear();
    sentProxyMtime_.clear();
    sentThumbTiers_.clear();
}

void LibrarySyncCore::setMaintenanceSuspended(bool suspended) {
    // This flag has its own lock instead of the work queue, so it can be set or read from any
    // thread without waiting for queued work.
    std::lock_guard guard(maintenanceLock_);
    maintenanceSuspended_ = suspended;
}

bool LibrarySyncCore::isMaintenanceSuspended() const {
    std::lock_guard guard(maintenanceLock_);
    return maintenanceSuspended_;
}

LibrarySyncCore::Snapshot LibrarySyncCore::snapshot() const {
    Snapshot s;
    // Copies everything in one block on the serial queue, so the parts belong to the same moment.
    // The call waits for work already queued, and must not come from that queue itself, where it
    // would wait for its own end.
    work_->sync([&] {
        s.outbox.assign(outbox_.begin(), outbox_.end());
        s.folderOutbox.assign(folderOutbox_.begin(), folderOutbox_.end());
        s.deleteOutbox.assign(deleteOutbox_.begin(), deleteOutbox_.end());
        s.historyOutbox.assign(historyOutbox_.begin(), historyOutbox_.end());
        s.rendering.insert(rendering_.begin(), rendering_.end());
        s.sentThumbMtime.insert(sentThumbMtime_.begin(), sentThumbMtime_.end());
        s.sentProxyMtime.insert(sentProxyMtime_.begin(), sentProxyMtime_.end());
        s.sentThumbTiers.insert(sentThumbTiers_.begin(), sentThumbTiers_.end());
        s.announcedProxy.insert(announcedProxy_.begin(), announcedProxy_.end());
        // Only the folders are copied; the debounce tokens stay with the core.
        for (const auto& [folder, token] : folderPreviewDebounce_) s.mosaicsWaiting.insert(folder);
        s.durablePending = durablePending_;
        s.startInFlight = startInFlight_;
    });
    return s;
}

}  // namespace vt
