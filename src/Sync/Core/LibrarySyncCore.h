// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/CloudError.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Foundation/Value.h"
#include "Sync/Core/LibrarySyncContext.h"
#include "Sync/Core/RecoveryRetryBackoff.h"
#include "Sync/Core/StorageEstimate.h"
#include "Sync/Engine/SyncEngineActivity.h"
#include "Sync/Scan/LibraryScanner.h"
#include "Sync/Staging/StagedAsset.h"
#include "VTLibraryKit/Records/VTAssetRecord.h"
#include "VTLibraryKit/Records/VTFolderRecord.h"
#include "VTLibraryKit/SyncState/VTSyncStoreLite.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vt {

class SyncStagingTable;
class XMPSidecarManager;
class XMPSyncApplier;

// The upload side of library sync. Other parts put photo, folder and history IDs and
// deletions into its in-memory outboxes; the pump drains them into the engine controller,
// staging thumbnails first for photos that owe them. What must survive a restart is the
// pending bits of the sync store's rows, which the save callbacks clear.
//
// Everything runs on the serial queue "com.vantrel.sync.manager" (work()) unless a
// method says otherwise: callers elsewhere hop there with the core held weakly.
class LibrarySyncCore : public std::enable_shared_from_this<LibrarySyncCore> {
public:
    using AssetRow = VTSyncStoreLite::AssetRow;
    using FolderRow = VTSyncStoreLite::FolderRow;
    using Activity = SyncEngineActivity;

    static constexpr const char* workQueueLabel = "com.vantrel.sync.manager";
    static constexpr const char* deltaAppliedNotification = "VTSyncDeltaApplied";
    // Photo records staged at once, at most.
    static constexpr std::size_t stagedAssetLimit = 48;
    // Rows the empty-queue report looks at.
    static constexpr std::int64_t stuckReportLimit = 500;
    // Pending rows one recovery reads.
    static constexpr std::int64_t recoveryLimit = 500;
    // Change notes and folder-preview writes wait this long for the rest of their burst.
    static constexpr double noteFlushDelay = 2.0;
    static constexpr double folderMosaicDelay = 2.0;
    // The mosaics' folder in the sync directory.
    static constexpr const char* folderMosaicFolderName = "folder-thumbs";
    static constexpr const char* folderPreviewBackfilledKey = "VTFolderPreviewBackfilled";
    static constexpr const char* deviceIdentityBackfilledKey = "VTDeviceIdentityBackfilled";

    // Enrolment of a browsed folder: the manager's parts of it.
    struct Enrolment {
        // Folders the user keeps out of sync, and local copies of shared folders.
        std::function<bool(const std::filesystem::path&)> isExcluded;
        // Sets the status to scanning(<name>) unless a scan or an upload is under way.
        std::function<void(const std::string& folderName)> showScanning;
        // Starts the engine and publishes the account status, on the main actor.
        std::function<void()> refreshEngineAndAccount;
        // Recomposes the folder's favourite preview (not forced).
        std::function<void(const std::filesystem::path&)> refreshFavouritePreview;
    };

    // A copy of the in-memory queues and bookkeeping (status views, tests).
    struct Snapshot {
        std::vector<UUID> outbox;
        std::vector<UUID> folderOutbox;
        std::vector<std::pair<UUID, UUID>> deleteOutbox;
        std::vector<UUID> historyOutbox;
        std::set<UUID> rendering;
        std::map<UUID, Date> sentThumbMtime;
        std::map<UUID, Date> sentProxyMtime;
        std::map<UUID, std::int64_t> sentThumbTiers;
        std::set<UUID> announcedProxy;
        // Folders whose written preview waits out its delay before it goes up as their mosaic.
        std::set<std::string> mosaicsWaiting;
        std::int64_t durablePending = 0;
        bool startInFlight = false;
    };

    static std::shared_ptr<LibrarySyncCore> create(LibrarySyncContext context);
    ~LibrarySyncCore();
    LibrarySyncCore(const LibrarySyncCore&) = delete;
    LibrarySyncCore& operator=(const LibrarySyncCore&) = delete;

    const platform::QueuePtr& work() const { return work_; }
    const LibrarySyncContext& context() const { return context_; }
    SyncStagingTable& staging() const;

    // Set by the manager before the engine runs.
    std::function<void(const Activity&)> onActivity;
    std::function<void(std::int64_t count, const std::optional<std::string>& message)> onQueueChanged;
    // Called on work() once the local state of an account that signed out or was switched
    // is gone.
    std::function<void()> onAccountReset;

    // --- Outboxes and state ---
    void enqueue(const UUID& assetID);
    void noteHistoryChanged(const UUID& assetID);
    // Queues the photo and pumps.
    void enqueueAndPump(const UUID& assetID);
    // The row of a file stored under its own directory's folder with a bare name. Any thread.
    std::optional<AssetRow> rowForFile(const std::filesystem::path& fileURL) const;
    // This installation's device ID as upper-case UUID text, read from the store once.
    std::optional<std::string> deviceID();
    // The image's sidecar when it is an xmp one. Any thread.
    std::optional<std::filesystem::path> syncSidecarURL(const std::filesystem::path& imageURL) const;
    // Reports max(stuck rows, queued + staged photos) and the message to onQueueChanged.
    void notifyQueueChanged(const std::optional<std::string>& message = std::nullopt);
    // Sync switched off: engines stopped, staging emptied; the queues follow on work().
    // Any thread.
    void disable();
    // Empties the photo, folder and delete outboxes and the send bookkeeping; histories,
    // the stuck count and change notes stay.
    void clearQueues();
    // Set during a zone migration; the pump does nothing meanwhile. Any thread.
    void setMaintenanceSuspended(bool suspended);
    bool isMaintenanceSuspended() const;
    // Waits for work() and copies its state. Not on work().
    Snapshot snapshot() const;
    // Rows the last count found still owing a record or thumbnails. Any thread.
    std::int64_t durablePending() const { return durablePending_.load(); }
    // A photo that still owes its record or thumbnails, and why it has not gone yet.
    struct PhotoToSend {
        std::string name;
        std::string why;
    };
    struct PhotosToSend {
        std::int64_t count = 0;
        // The first of them, as many as were asked for.
        std::vector<PhotoToSend> named;
    };
    // The photos still to send, those the store marks and those queued, staged or drawn. Not
    // on work().
    PhotosToSend photosToSend(std::size_t named) const;

    // --- Enrolment and scan results ---
    // A folder the browser finished reading. On the enrolling (main) thread.
    void enrollBrowsedFolder(const std::filesystem::path& folderURL, const std::vector<std::filesystem::path>& images,
                             const Enrolment& enrolment);
    // Sync switched on again: the next enrolment while off logs once more.
    void resetDisabledNotice() { didLogDisabled_ = false; }
    // Cancels the scan requested before and scans the folder on the scanner's queue; the
    // result is applied on work(). On the enrolling thread.
    void scanFolder(const std::filesystem::path& rootURL, const std::vector<std::filesystem::path>& images);
    void applyScanResult(LibraryScanner::ScanResult result, const std::filesystem::path& rootURL);
    // The folder record of a folder row (no mosaic, no counts).
    VTFolderRecord folderRecord(const FolderRow& row);
    // Stages the folder's record and queues its ID for the pump.
    void declareFolder(const FolderRow& row);
    void inheritSharedZone(const FolderRow& row);

    // --- Pump and records ---
    void pumpOutbox();
    void handleStaged(const StagedAsset& staged);
    // Nothing when the image is missing while its volume is mounted. Without hasProxy the
    // row says whether a proxy went up before.
    std::optional<VTAssetRecord> buildAssetRecord(const AssetRow& row,
                                                  const std::map<int, std::filesystem::path>& thumbTiers,
                                                  std::optional<bool> hasProxy);
    // Recounts rows still owing a record or thumbnails and logs each change of the count
    // while the outbox is empty.
    void reportStuckPending();
    // "xmp:Rating" as a decimal integer with an optional sign; 0 otherwise.
    static std::int64_t parseRating(const std::optional<std::string>& text);

    // --- Wiring ---
    // The core the sync manager runs: created, with the engine callbacks and the downstream
    // path installed, the edit history's hooks pointing at it and the disk watched.
    static std::shared_ptr<LibrarySyncCore> build(LibrarySyncContext context);
    // The controller hands fetched records to the applier (held weakly), the first-sync hold
    // releases into it, and a photo it rewrote is queued and pumped again.
    void wireDownstream();
    // The edit history asks this core for asset IDs and tells it of new versions.
    void installEditHistoryHooks();
    const std::shared_ptr<XMPSyncApplier>& applier() const { return context_.applier; }
    // A photo in a shared or another device's copy: the shared-folder service's asset ID;
    // otherwise the store row's. Any thread.
    std::optional<UUID> resolveAssetID(const std::filesystem::path& imageURL) const;
    // A new history version: photos with a row send their history record; others belong to
    // a local copy, whose service sends it back to the owner.
    void queueHistoryUpload(const UUID& assetID);

    // --- Disk watching ---
    // Subscribes FileMonitor::shared() under "LibrarySync" with handleMonitoredFile.
    void startWatchingDisk();

    // --- Start-up recovery ---
    // Queues recoverPending on work(), core held weakly. Any thread.
    void scheduleRecovery();
    // Turns the store's pending bits back into work: settles a proxy crash fence, runs the
    // one-time folder-preview and device-identity backfills, requeues rows that owe a record
    // or thumbnails (clearing rows that owe only proxy or sidecar debts), declares their
    // folders and pumps. Nothing while sync is off.
    void recoverPending();

    // --- Change notes ---
    // The file monitor's "LibrarySync" handler: a file in a shared-folder copy goes to the
    // shared-folder service, any other one becomes a change note while sync is on. Any thread.
    void handleMonitoredFile(const std::filesystem::path& fileURL);
    // A file or sidecar changed on disk. Any thread.
    void noteChange(const std::filesystem::path& fileURL);
    // Collects the note; the first of a burst schedules the flush 2 s later.
    void collectNote(const std::filesystem::path& fileURL);
    // Realigns the noted photos' rows with the disk, logs one line and pumps when one changed.
    void flushNotes();
    // True when the row was rewritten and the photo queued again.
    bool realignRow(const AssetRow& row, const std::filesystem::path& fileURL);

    // --- Folder mosaics ---
    // "VTFolderPreviewDidPersist": a text "path" goes to scheduleFolderMosaic. Any thread.
    void folderPreviewPersisted(const ValueMap& userInfo);
    // Hops to work(), core held weakly, and debounces. Any thread.
    void scheduleFolderMosaic(const std::string& folderPath);
    // Only the last preview write of a folder within 2 s leads to a mosaic.
    void debounceFolderMosaic(const std::string& folderPath);
    void runFolderMosaic(const std::string& folderPath);
    // The folder's persisted preview when the server does not have it as it is now.
    struct UnsentMosaic {
        FolderRow folder;
        std::filesystem::path preview;
        std::int64_t photoCount;
        std::int64_t totalBytes;
        std::string digest;
    };
    std::optional<UnsentMosaic> unsentFolderMosaic(const FolderRow& folder);
    // The same for the enrolled folder at `folderPath`; nothing when none is there.
    std::optional<UnsentMosaic> unsentFolderMosaic(const std::string& folderPath);
    // Copies an enrolled folder's favourite preview into "folder-thumbs" and stages the
    // folder record with it and the preview's counts, then pumps.
    void stageFolderMosaic(const std::string& folderPath);
    std::filesystem::path folderMosaicDirectory() const;
    // "<folder ID>.sent" in "folder-thumbs": the digest of the mosaic and counts the server
    // has. A folder record staged without them (a scan) forgets it. On work().
    std::filesystem::path sentMosaicMarker(const UUID& folderID) const;
    void noteFolderMosaicSent(const UUID& folderID);

    // --- Storage estimate ---
    // Computes on work() with the core held weakly; the completion runs on the main queue,
    // and never once the core is gone. Any thread.
    void computeStorageEstimate(std::function<void(const StorageEstimate&)> completion);
    StorageEstimate estimateStorage();

    // --- Engine callbacks ---
    // Installs the eight save and account callbacks on the engine controller, core held weakly.
    void installEngineCallbacks();
    // Caller's thread.
    void forwardActivity(const Activity& activity);
    void assetSaved(const UUID& assetID, const std::optional<std::string>& changeTag);
    // Caller's thread; the rest follows on work().
    void assetSaveFailed(const UUID& assetID, const cloud::CloudError& error);
    void folderSaved(const UUID& folderID);
    void proxySaved(const UUID& assetID);
    void proxySaveFailed(const UUID& assetID, const cloud::CloudError& error);
    void resetAfterSignOut();
    // Runs body with the core on work(); nothing once the core is gone.
    static void hopToWork(const std::weak_ptr<LibrarySyncCore>& core, const UUID& id,
                          std::function<void(LibrarySyncCore&, const UUID&)> body);

private:
    explicit LibrarySyncCore(LibrarySyncContext context);

    void log(std::string line) const;
    void deliverScanResult(LibraryScanner::ScanResult result, const std::filesystem::path& rootURL);
    void postDeltaApplied(ValueMap userInfo);
    void startEngineThenPump();
    void engineStartFinished();
    bool isOffline(const std::filesystem::path& fileURL) const;
    void forgetAssetSend(const UUID& assetID);
    void forgetProxySend(const UUID& assetID);
    // Pumps on work() once the store writes submitted so far have run.
    void pumpAfterStoreWrites();
    bool isSyncEnabled() const;
    std::string deviceDisplayName() const;
    platform::UserDefaults& defaults() const;
    std::filesystem::path favoritePreviewDirectory() const;
    void refreshFavoritePreview(const std::filesystem::path& folderURL) const;
    // Runs the recovery again later when rows stay pending while nothing is queued, staged
    // or rendering; answers the delay of the retry that is (or would be) scheduled.
    double scheduleRecoveryRetryIfIdle();
    // A save went through: the next retry waits the shortest delay again.
    void resetRecoveryRetry();

    LibrarySyncContext context_;
    platform::QueuePtr work_;
    std::unique_ptr<XMPSidecarManager> sidecarManager_;

    // Owned by work_.
    std::deque<UUID> outbox_;
    std::unordered_set<UUID> outboxIndex_;
    // Also read by the manager on the main thread.
    std::atomic<std::int64_t> durablePending_ = 0;
    std::deque<UUID> folderOutbox_;
    std::deque<std::pair<UUID, UUID>> deleteOutbox_;
    std::deque<UUID> historyOutbox_;
    std::unordered_set<UUID> historyOutboxIndex_;
    bool startInFlight_ = false;
    std::unordered_set<UUID> rendering_;
    std::unordered_map<UUID, Date> sentThumbMtime_;
    std::unordered_map<UUID, Date> sentProxyMtime_;
    std::unordered_map<UUID, std::int64_t> sentThumbTiers_;
    std::unordered_set<UUID> announcedProxy_;
    // Why the last save of a photo failed, until one goes through.
    std::unordered_map<UUID, std::string> sendFailures_;
    // Why the engines hold sending back (the last failure they reported), until a photo's
    // save goes through. Any thread.
    mutable std::mutex engineFailureLock_;
    std::string engineFailure_;
    std::optional<std::string> cachedDeviceID_;
    std::set<std::filesystem::path> pendingNotes_;
    bool noteFlushScheduled_ = false;
    // Folder path to the token of its waiting mosaic item; a replaced token cancels the item.
    std::unordered_map<std::string, std::uint64_t> folderPreviewDebounce_;
    std::uint64_t nextMosaicToken_ = 0;
    // Folder ID to the digest of the mosaic staged with its record, until the save lands.
    std::unordered_map<UUID, std::string> stagedMosaicDigest_;
    RecoveryRetryBackoff recoveryBackoff_;
    // The token of the waiting retry, if any, and its delay.
    std::optional<std::uint64_t> recoveryRetryToken_;
    double recoveryRetryDelay_ = 0;
    std::uint64_t nextRecoveryRetryToken_ = 0;

    mutable std::mutex maintenanceLock_;
    bool maintenanceSuspended_ = false;

    // Replaced only by the enrolling thread.
    std::shared_ptr<LibraryScanner::Cancellation> activeScan_;
    std::atomic<bool> didLogDisabled_ = false;
};

}  // namespace vt
