// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/Record.h"
#include "SharedFolders/Catalog/SharedFolderCatalogFile.h"
#include "SharedFolders/Incoming/IncomingBatch.h"
#include "SharedFolders/Participant/SharedFolderContext.h"
#include "SharedFolders/Owner/FolderShareFailure.h"
#include "SharedFolders/Participant/SharedFolderSnapshot.h"
#include "VTLibraryKit/Records/VTFolderRecord.h"

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vt {

namespace cloud {
class Database;
}

// The participant side of shared folders: folders other people share with the user
// ("Shared") and the folders of the user's other devices ("From My Devices"). It owns the
// local catalogue "Shared/index.json" and the local copies, and changes them only on its
// serial queue; other threads read an immutable snapshot of the catalogue's folders.
//
// Operations marked "work" must run on work(); the others may be called from any thread.
class SharedFolderParticipantService : public std::enable_shared_from_this<SharedFolderParticipantService> {
public:
    using URL = std::filesystem::path;

    static constexpr const char* queueLabel = "com.vantrel.sharedfolders";
    static constexpr const char* changedNotification = "VTSharedFoldersChanged";
    // Staged preview bytes older than this are swept at the load.
    static constexpr double incomingMaxAgeSeconds = 604800;

    // The process-wide service over the standard context, created on first use.
    static SharedFolderParticipantService& shared();
    static std::shared_ptr<SharedFolderParticipantService> make(SharedFolderContext context);
    explicit SharedFolderParticipantService(SharedFolderContext context);

    // Launch: schedules the start-up on work() and returns at once. stop() lets blocks
    // scheduled by start() that have not run yet do nothing.
    void start();
    void stop();

    const SharedFolderRoots& roots() const { return context_.roots; }
    // The container every cloud path of the participant side starts from; null without one.
    std::shared_ptr<cloud::Container> cloudContainer() const;
    const platform::QueuePtr& work() const { return work_; }

    // ---- Lookups (any thread, never waiting for work())

    // The path lies in or at one of the local-copy roots. Allocation-free for standardized
    // paths; never touches the disk.
    bool isInsideSharedMirror(const URL& url) const noexcept { return context_.roots.isInsideSharedMirror(url); }
    // The entry whose local copy contains the file or folder (the deepest copy wins).
    std::shared_ptr<const SharedFolderEntry> entryContaining(const URL& url) const;
    std::shared_ptr<const SharedFolderEntry> entryHoldingAsset(const UUID& assetID) const;
    std::optional<std::string> displayNameForZone(const std::string& zoneName) const;
    bool hasMirroredAsset(const UUID& assetID) const;
    // One entry per folder tree of the kind, sorted by display name, for the sidebar.
    std::vector<SharedFolderEntry> folders(bool fromDevices) const;
    SharedFolderSnapshotPtr snapshot() const;

    // The asset ID of the photo whose local preview is exactly this file, from the snapshot;
    // none for any other file (its sidecar included). Any thread.
    std::optional<UUID> assetIDForMirroredFile(const URL& file) const;

    // A sidecar or image inside a local copy changed (library sync's file watcher). Cheap and
    // safe on any thread: files outside the copies are dropped at once, the rest handed on
    // from work().
    void noteSidecarChanged(const URL& file);

    // ---- Catalogue persistence (work)
    void loadCatalog();
    void saveCatalog();
    void publishReadOnlyRoots();
    void writeFolderNote(const SharedFolderEntry& entry);
    void migrateLegacyRoots();
    void sweepIncoming();
    SharedFolderCatalogFile& catalog() { return catalog_; }
    bool didLoad() const { return didLoad_; }
    // (folder index, asset key) of the first folder holding the asset.
    std::optional<std::pair<std::size_t, std::string>> locateAsset(const UUID& assetID) const;

    // ---- Folder trees and placement (work)
    std::optional<std::size_t> treeTopIndex(const std::string& treeKey) const;
    std::string directoryName(const VTFolderRecord& record, const std::string& zoneName,
                              const std::optional<std::string>& devicePath) const;
    std::string uniqueDirectoryName(const std::string& name, const std::string& displayPath, const UUID& folderID,
                                    bool fromDevice) const;
    void shareDeviceName(std::size_t index);
    std::map<std::string, std::string> deviceDirectoryNames() const;

    using MovedRoot = std::pair<URL, URL>;
    struct Reconciliation {
        bool changed = false;
        std::vector<MovedRoot> renamedRoots;
    };
    Reconciliation reconcileDeviceDirectories();
    std::vector<std::size_t> sortIndicesByDirectoryDepth(std::vector<std::size_t> indices) const;
    std::vector<std::size_t> sortIndicesByPathDepth(std::vector<std::size_t> indices) const;

    // Posts "VTSharedFoldersChanged" on the main queue (any thread).
    void notifySharedFoldersChanged();
    void followMovedFolderOnMain(const URL& from, const URL& to);

    // ---- Sidebar surfacing
    struct TreeToSurface {
        URL open;
        URL pin;
        std::string name;
        bool fromDevice = false;
    };
    struct DeviceToSurface {
        URL pin;
        std::string name;
        bool operator==(const DeviceToSurface&) const = default;
    };
    // work: the device roots to pin now, recorded in surfacedDevices.
    std::vector<DeviceToSurface> devicesToSurface();
    // any: one main-queue block unless both lists are empty.
    void surfaceOnMain(std::vector<DeviceToSurface> devices, std::vector<MovedRoot> renamedRoots);
    // main
    void applyDeviceSurfacing(const std::vector<MovedRoot>& renamedRoots, const std::vector<DeviceToSurface>& devices);
    void surfaceTrees(const std::vector<TreeToSurface>& trees);
    // work: a catalogue whose surfaced keys may be an older sync tool's (no pin behind them)
    // forgets them; true when it changed. Keys this build records mark the catalogue as its own.
    bool forgetSurfacingOfOlderBuilds();
    // Nothing for an empty list; otherwise surfaceTrees in one block on the main queue.
    void surfaceTreesOnMain(std::vector<TreeToSurface> trees);

    // ---- Incoming batches: records library sync fetched from shared zones and from the
    // user's other devices become catalogue folders and local copies.

    // Fills the library sync router's shared-folder entries (done by start()).
    void connectToLibrarySync();
    // any (the fetching thread): of private-database records, the IDs of those that belong
    // to the folders of the user's other devices.
    std::set<cloud::RecordID> foreignDeviceFolderIDs(const std::vector<cloud::Record>& records) const;
    // any (the fetching thread): decodes the records and stages their preview bytes.
    IncomingBatch collectBatch(const std::vector<cloud::Record>& records);
    // any: queues the batch on work() and returns at once.
    void applyBatch(IncomingBatch batch);
    // work
    void applyBatchContents(const IncomingBatch& batch);
    void applyFolderRecord(const VTFolderRecord& record, const cloud::ZoneID& zoneID,
                           const std::optional<std::string>& devicePath);
    bool placeTree(const std::string& treeKey);
    std::vector<TreeToSurface> treesToSurface();

    // ---- Incoming photos: staged bytes, previews, sidecars, histories

    // "Shared/.incoming/<UUID>.<owner hash>.heic" for a proxy, "….thumb.heic" for a thumbnail.
    URL stagingURL(const UUID& assetID, const std::string& ownerName, bool proxy) const;
    // any (the fetching thread): the staged copy, or nothing (logged).
    std::optional<URL> stageIncomingBytes(const URL& source, const UUID& assetID, const std::string& ownerName, bool proxy);
    // work
    IncomingAssetOutcome applyAssetRecord(const IncomingAsset& asset);
    std::string previewFileName(const VTAssetRecord& record, std::size_t folderIndex) const;
    void applyIncomingSidecar(const IncomingAsset& asset, std::size_t folderIndex);
    // Whether the photo ID may be the folder's: not one of the user's own library, nor held
    // by a folder of another zone.
    bool isOwnedBy(const UUID& assetID, std::size_t folderIndex) const;
    bool adoptStagedBytes(const UUID& assetID);
    bool writeStagedPreview(const UUID& assetID, const URL& staged, bool proxy,
                            const std::optional<cloud::ZoneID>& zoneID);
    // Hands the preview's decode to the preview pool, which stores it as cache levels.
    void adoptPreviewIntoCache(const URL& preview);
    void applyHistories(const std::vector<IncomingBatch::History>& histories);
    // any: waits until every preview handed to the cache so far is stored (tests, benchmarks).
    void waitForPreviewAdoptions();
    // Any thread but work(): waits until the batches, deletions and zone re-reads queued so
    // far, the re-reads and batches they started, and their previews' adoption are done.
    void waitForIncomingWork();

    // ---- Zone membership: the zones shared with the user, their owners and permissions

    // What one listing learned of a zone's share.
    struct ShareFacts {
        std::optional<std::string> ownerName;
        bool canEdit = false;
        std::optional<std::string> shareRecordName;
    };
    using ZoneIDs = std::map<std::string, cloud::ZoneID>;
    using ShareFactsMap = std::map<std::string, ShareFacts>;
    // Lists the shared database's zones and their shares, then queues applyZoneListing and
    // returns. Blocks on the cloud: call it from a background queue. Never fails.
    void refreshSharedZones();
    // work
    void applyZoneListing(const ZoneIDs& zoneIDs, const ShareFactsMap& facts);
    void recordOwnerName(const std::string& ownerName, const cloud::ZoneID& zoneID);
    // Fetches the whole zone and hands it to applyBatch. Blocks on the cloud; never fails.
    void rereadZone(const cloud::ZoneID& zoneID, const std::string& reason);
    // Every record of the zone from its beginning, as one collected batch.
    Result<IncomingBatch, cloud::CloudError> fetchWholeZone(const cloud::ZoneID& zoneID, const cloud::Database& database);
    // The user accepted an invitation to a "shared-" zone: records the owner's name, lists
    // the zones and re-reads this one on a background queue. Returns at once; any thread.
    void didAcceptShare(const cloud::ZoneID& zoneID, const std::optional<std::string>& ownerName);

    // ---- Deleted records, vanished zones and leaving

    // any: queues the removal of the deleted folders and photos from the local copies.
    void handleDeletedRecords(const std::vector<cloud::RecordID>& recordIDs);
    // work: the caller saves.
    void removeDeletedFolder(std::size_t folderIndex);
    void removeDeletedAsset(const std::string& assetKey, std::size_t folderIndex);
    // any: a shared zone that is gone; its copies are removed on work() once the server
    // confirms it. Blocks on the cloud.
    void removeZone(const cloud::ZoneID& zoneID);
    // Whether the shared database no longer serves the zone to the user. Blocks on the cloud.
    bool isZoneGoneOnServer(const cloud::ZoneID& zoneID) const;
    // Takes the user out of the folder's share (deletes the share record in the shared
    // database), then removes the zone's copies. Blocks on the cloud.
    FolderShareResult<void> leave(const UUID& folderID);

    // ---- The owner's sidecar: adopting it and setting the user's edit aside

    // any: hops to work(), records the digest and tag, saves the catalogue.
    void recordSyncedSidecar(const UUID& assetID, std::string digest, std::optional<std::string> changeTag);
    // work: records digest and tag first, then writes the text as the preview's sidecar.
    void adoptRemoteSidecar(const std::string& text, const UUID& assetID, const std::optional<std::string>& changeTag);
    // work: the copy written beside the preview, or nothing.
    std::optional<URL> writeConflictCopy(const std::string& text, const UUID& assetID);
    // work
    void recordSupersededEdit(const std::string& localText, const std::string& ownerText, const UUID& assetID);
    void yieldToOwner(const UUID& assetID, const std::string& localText, const std::string& ownerText,
                      const cloud::Record& ownerRecord);

    // ---- Pushing the user's edits of local copies back to the owner's records

    // any: queues handleHistoryChange for the photo.
    void noteHistoryChanged(const UUID& assetID);
    // work: a changed sidecar or preview (the image URL) is read and, when it differs from
    // the last exchanged text, pushed; a note during that photo's push is kept for its end.
    void handleSidecarChange(const URL& image);
    // work: (folder index, asset key) of the photo whose preview has the stem in the directory.
    std::optional<std::pair<std::size_t, std::string>> locateMirroredAsset(const std::string& stem,
                                                                           const URL& directory) const;
    // work: the refused event of the photo.
    void recordRefusedWrite(const UUID& assetID);
    // work
    void handleHistoryChange(const UUID& assetID);
    // Off the queue (the push tasks): fetch, decide, write and save the owner's records.
    void pushSidecar(const UUID& assetID, const std::string& localText, const cloud::ZoneID& zone, bool fromDevice);
    void pushHistory(const UUID& assetID, const cloud::ZoneID& zone, bool fromDevice);
    // Any thread but work(): waits until every push started so far, and those their notes
    // started, ended.
    void waitForPushes();

private:
    void runStartUp();
    // Runs the listing of the shared zones on a background queue.
    void startZoneRefresh();
    // Runs the body on a background queue, counted in backgroundWork_, unless the service is gone.
    void runInBackground(std::function<void(SharedFolderParticipantService&)> body);
    // The context's re-read of the shared zones, else this service's own; blocks until done.
    void rereadSharedZones();
    // Removes a local directory or file when it lies strictly inside the root of the entry's
    // kind and is reached through no link; otherwise logs why and leaves it.
    void removeInsideRoot(const URL& target, const SharedFolderEntry& entry);
    void log(const std::string& line) const;
    std::chrono::system_clock::time_point now() const;
    std::shared_ptr<SidebarFavourites> favourites() const;
    void publishSnapshot();
    // True when the directory may take this entry's copy: missing, empty, or holding the
    // entry's own note file.
    bool isAdoptable(const URL& directory, const UUID& folderID) const;
    // A directoryName whose copy is free for the entry: the name with "-" + 8 characters of
    // the folder's UUID (and a counter when that is taken too).
    std::string freeDirectoryName(const SharedFolderEntry& entry, const std::string& deviceDirectory) const;
    // The preview of a photo inside its entry's local directory, or nothing when the names
    // would lead outside it.
    std::optional<URL> previewURL(const SharedFolderEntry& entry, const SharedFolderAssetEntry& asset) const;
    MultiResolutionCache& thumbnailCache() const;
    // Moves one tree member under the tree top; true when it was placed.
    bool placeMember(std::size_t memberIndex, std::size_t topIndex);

    SharedFolderContext context_;
    platform::QueuePtr work_;
    platform::QueuePtr main_;

    // Only on work_.
    SharedFolderCatalogFile catalog_;
    bool didLoad_ = false;
    bool keepBadCatalog_ = false;

    mutable std::mutex snapshotLock_;
    SharedFolderSnapshotPtr snapshot_;

    std::atomic<bool> running_{false};

    platform::QueuePtr previewDecoding_;
    platform::DispatchGroup previewAdoptions_;
    // Zone listings and re-reads running off work(): each may queue a batch on it.
    platform::DispatchGroup backgroundWork_;

    // Pushes of edits back to owners. Photos noted while their push ran (work only) are
    // pushed again when it ends.
    std::set<UUID> sidecarNotedDuringPush_;
    std::set<UUID> historyNotedDuringPush_;
    platform::DispatchGroup pushes_;
    // work: pushes the photo's current sidecar unless it is the last exchanged text.
    void pushCurrentSidecar(std::size_t folderIndex, const std::string& assetKey, const UUID& assetID);
    // work: a push task ended; a note it missed starts the next one.
    void endSidecarPush(const UUID& assetID);
    void endHistoryPush(const UUID& assetID);
    // work: the owner's newer text met the photo's pushed text; the sidecar may have changed since.
    void settleOwnerWon(const UUID& assetID, const std::string& pushedText, const std::string& ownerText,
                        const cloud::Record& ownerRecord);

public:
    // Used by the pushes of edits back to owners (work).
    std::set<UUID> uploading;
    std::set<UUID> uploadingHistory;
    std::set<std::string> resyncedZones;
};

}  // namespace vt
