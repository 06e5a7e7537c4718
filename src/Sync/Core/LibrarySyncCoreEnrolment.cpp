// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Core/LibrarySyncCore.h"

#include "Platform/Files/FileUtil.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Sync/Engine/SyncEngineController.h"
#include "Sync/Engine/SyncStagingTable.h"
#include "Sync/Store/SyncStore.h"
#include "VTLibraryKit/VTSchema.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace vt {

// Takes a browsed folder from the enrolling thread through a scan to the outboxes. A new scan
// cancels the one before it, and its result hops to the work queue. There the delta is written to
// the store first; a refused delta queues nothing. After that the folder's zone is settled, and
// the folder record, deletions and photos that owe a record are queued and pumped.
void LibrarySyncCore::enrollBrowsedFolder(const fs::path& folderURL, const std::vector<fs::path>& images,
                                          const Enrolment& enrolment) {
    if (!isSyncEnabled()) {
        // exchange returns the old value: the first call gets false and logs, later ones get true
        // and leave silently until resetDisabledNotice.
        if (didLogDisabled_.exchange(true)) return;
        log("☁️ Sync: off — browsed folders are not enrolled");
        return;
    }
    const std::string name = platform::lastPathComponent(folderURL);
    if (enrolment.isExcluded && enrolment.isExcluded(folderURL)) {
        log("☁️ Sync: " + name + " is among the excluded folders — skipped");
        return;
    }
    // The hooks are optional, and calling an empty std::function would throw.
    if (enrolment.showScanning) enrolment.showScanning(name);
    if (enrolment.refreshEngineAndAccount) enrolment.refreshEngineAndAccount();
    scanFolder(folderURL, images);
    if (enrolment.refreshFavouritePreview) enrolment.refreshFavouritePreview(folderURL);
}

void LibrarySyncCore::scanFolder(const fs::path& rootURL, const std::vector<fs::path>& images) {
    if (activeScan_) activeScan_->cancel();
    // Each scan gets its own token; reusing the cancelled one would stop the new scan too. Nothing
    // locks activeScan_, so only the enrolling thread may call this.
    activeScan_ = std::make_shared<LibraryScanner::Cancellation>();
    std::weak_ptr<LibrarySyncCore> weak = weak_from_this();
    context_.scanner->submitScan(rootURL, images, false, activeScan_,
                                 [weak, rootURL](LibraryScanner::ScanResult result) {
                                     if (auto core = weak.lock()) core->deliverScanResult(std::move(result), rootURL);
                                 });
}

void LibrarySyncCore::deliverScanResult(LibraryScanner::ScanResult result, const fs::path& rootURL) {
    // The shared pointer lets the non-mutable lambda move the result out instead of copying it.
    // That works because the job runs once.
    auto shared = std::make_shared<LibraryScanner::ScanResult>(std::move(result));
    work_->async([weak = weak_from_this(), shared, rootURL] {
        if (auto core = weak.lock()) core->applyScanResult(std::move(*shared), rootURL);
    });
}

void LibrarySyncCore::applyScanResult(LibraryScanner::ScanResult result, const fs::path& rootURL) {
    const std::string rootName = platform::lastPathComponent(rootURL);
    if (!result) {
        // A cancelled scan ends without a log line or a queue report, so it does not show up as a
        // failure.
        if (result.error().isCancelled()) return;
        const std::string text = result.error().description();
        log("☁️ Sync: scan of " + rootName + " failed — " + text);
        notifyQueueChanged(text);
        return;
    }
    const ScanDelta& delta = result.value();
    // Stopping before the store is touched means that no deletion in the delta is applied while
    // the root cannot be reached.
    if (delta.rootUnavailable) {
        notifyQueueChanged();
        return;
    }
    auto applied = context_.store->applyScanDelta(delta);
    if (!applied) {
        log("☁️ Sync: delta of " + rootName + " not written — " + applied.error().message);
        notifyQueueChanged(applied.error().message);
        return;
    }
    const ScanApplyCounts& counts = *applied;
    const std::string summary = counts.summary();
    log("☁️ Sync " + rootName + ": applied " + summary + (counts.folderIsNew ? " (new folder)" : ""));
    postDeltaApplied(ValueMap{{"folder", Value(rootName)}, {"summary", Value(summary)}});
    // Comes before the pump below, so records of a folder inside a shared one already have their
    // zone when they go out.
    inheritSharedZone(delta.folder);
    // Records fetched before these photos were here skipped them and will not come again by
    // themselves: the store marked those whose content the photos have, and only they are
    // fetched again (at the engines' start when they do not run yet).
    if (counts.recordsToRecheck > 0) context_.controller->recheckMissedRecords();

    // Rows that only gained cached thumbnail levels owe their record again too.
    const bool newTiers = std::any_of(delta.entries.begin(), delta.entries.end(), [](const ScanEntry& entry) {
        return (entry.changes.rawValue & ScanChange::tiers) != 0;
    });
    // The sum is formed before the comparison, so one edited photo (content 1, the rest 0) is
    // enough. New thumbnail levels are not in these counts: alone they queue photos but do not
    // declare the folder again.
    const bool folderChanged = counts.newCount + counts.content + counts.moved + counts.xmp != 0 ||
                               counts.deleted != 0 || counts.folderIsNew;
    if (!folderChanged && !newTiers) {
        notifyQueueChanged();
        return;
    }
    if (folderChanged) declareFolder(delta.folder);
    for (const ScanDeletion& gone : delta.deleted) deleteOutbox_.emplace_back(gone.assetID, delta.folder.folderID);
    // The mask decides, not the kind of change: an entry without the record bit is passed over
    // even when it owes something else.
    for (const ScanEntry& entry : delta.entries)
        if (entry.row.pendingMask & VTSyncStoreLite::Pending::record) enqueue(entry.row.assetID);
    pumpOutbox();
}

// Posting from the main queue makes observers run there rather than on work().
void LibrarySyncCore::postDeltaApplied(ValueMap userInfo) {
    platform::DispatchQueue::main()->async([userInfo = std::move(userInfo)] {
        platform::NotificationCenter::defaultCenter().post(deltaAppliedNotification, nullptr, userInfo);
    });
}

VTFolderRecord LibrarySyncCore::folderRecord(const FolderRow& row) {
    VTFolderRecord record;
    record.id = row.folderID;
    record.displayName = platform::lastPathComponent(row.macPath);
    record.displayPath = row.displayPath;
    record.macPath = row.macPath;
    record.rootName = row.rootName;
    record.deviceID = deviceID().value_or("");
    record.deviceName = deviceDisplayName();
    // A folder row carries no counts, so both fields get -1; 0 would read as a real count.
    record.photoCount = -1;
    record.totalBytes = -1;
    record.schemaVersion = 1;
    return record;
}

// The record is staged before its ID is queued, so the pump finds it. It carries no mosaic, so the
// waiting digest and the sent marker are both dropped before unsentFolderMosaic is asked;
// otherwise the preview could still pass as sent.
void LibrarySyncCore::declareFolder(const FolderRow& row) {
    staging().setFolder(row.folderID, folderRecord(row));
    stagedMosaicDigest_.erase(row.folderID);
    std::error_code ignored;
    fs::remove(sentMosaicMarker(row.folderID), ignored);
    folderOutbox_.push_back(row.folderID);
    // An unchanged preview is not announced again: its mosaic follows the record from here.
    if (unsentFolderMosaic(row)) debounceFolderMosaic(row.macPath);
}

// Does nothing when no shared folder encloses this one or the store has no row for it.
void LibrarySyncCore::inheritSharedZone(const FolderRow& row) {
    auto shared = context_.store->enclosingSharedFolder(row);
    if (!shared || !*shared) return;
    auto current = context_.store->folder(row.folderID);
    if (!current || !*current) return;
    const std::string& zone = (*shared)->zoneName;
    // A folder already in any shared zone keeps it, even when the enclosing folder uses a
    // different one.
    if ((*current)->zoneName == zone || VTSchema::isSharedFolderZone((*current)->zoneName)) return;
    // The store goes first: if it refuses the zone, the controller is not told either, and the two
    // do not disagree about where records go.
    if (auto set = context_.store->setZoneName(zone, row.folderID); !set) {
        log("⚠️ SHARE: shared zone not inherited — " + set.error().message);
        return;
    }
    context_.controller->setFolderZone(zone, row.folderID);
    log("🤝 SHARE: “" + platform::lastPathComponent(row.macPath) + "” is made inside a " +
        "shared folder — its records go to " + zone);
}

}  // namespace vt
