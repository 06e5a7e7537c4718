// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Metadata/DevelopXMP/RawDevelopClipboardPayload.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Result.h"
#include "Platform/Image/Picture.h"
#include "Sync/Downstream/LocalPhotoLocator.h"
#include "Sync/Downstream/SyncDownstreamApplying.h"
#include "Sync/Downstream/XMPSyncApplierHooks.h"
#include "Sync/Downstream/XMPSyncIncoming.h"
#include "Sync/Downstream/XMPSyncOutcome.h"
#include "VTLibraryKit/Records/VTAssetHistoryRecord.h"

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt {

class SyncStore;
class XMPSidecarManager;

// The downstream end of library sync. Routes every fetched record to the service that owns
// its kind, writes the sidecar documents of "VTAsset" records into the local XMP sidecars
// (skipping our own echoes, deciding conflicts by xmp:ModifyDate, keeping the loser as a
// conflict copy, honouring reset tombstones) and forgets the store rows of photos and
// folders deleted on the server without touching any file. `apply` and `applyDeletions`
// only route; the file and store work runs in order on the serial queue
// "com.vantrel.sync.applier", and each document is decided and written on the store's queue,
// so the row holds the new digest before the file changes and the write's own change note
// uploads nothing. Make instances with std::make_shared: queued work holds them weakly.
class XMPSyncApplier : public SyncDownstreamApplying, public std::enable_shared_from_this<XMPSyncApplier> {
public:
    using Incoming = XMPSyncIncoming;
    using Outcome = XMPSyncOutcome;
    using Hooks = XMPSyncApplierHooks;
    using AssetRow = VTSyncStoreLite::AssetRow;
    using URL = std::filesystem::path;

    static constexpr const char* queueLabel = "com.vantrel.sync.applier";

    // Called on the applier's queue with the asset ID of every rewritten photo that has a
    // store row (and of the photo of every conflict record); the core sets it once.
    std::function<void(const UUID& assetID)> onNeedsUpload;

    explicit XMPSyncApplier(std::shared_ptr<SyncStore> store);
    ~XMPSyncApplier() override;

    void apply(const std::vector<cloud::Record>& records, cloud::DatabaseScope scope) override;
    void applyDeletions(const std::vector<cloud::RecordID>& recordIDs, cloud::DatabaseScope scope) override;
    // A zone of the shared database that is gone: its local copies go.
    void applyDeletedSharedZone(const cloud::ZoneID& zone);
    void applyConflictRecord(const cloud::Record& serverRecord, cloud::DatabaseScope scope) override;
    // Only the sidecar path: the other services had these records at their first fetch. A
    // record that brings no document owes nothing any more.
    void applyRecheckedRecords(const std::vector<cloud::Record>& records) override;

    // --- The services of shared folders, originals and galleries (process-wide) ---

    // Lets a service fill its own entries without touching the others'.
    static void updateHooks(const std::function<void(Hooks&)>& change);
    static Hooks hooks();
    // Whether the shared-folder people and activity services are connected: without them no
    // shared edit is attributed, reported or kept in the history.
    static bool hasPeopleServices();

    // --- Steps, public for the tests ---

    // Nothing unless the record is a decodable "VTAsset"; the document is the inline text,
    // else the attached file's, else empty.
    static std::optional<Incoming> makeIncoming(const cloud::Record& record);
    // On the applier's queue: applies, counts and logs each document, reports the rewritten
    // photos, then invalidates their memo and thumbnails and posts "XMPRatingChanged".
    void applyBatch(const std::vector<Incoming>& incoming, cloud::DatabaseScope scope);
    Outcome applyIncoming(const Incoming& incoming);
    std::optional<LocalPhotoLocator::Found> locateLocalFile(const Incoming& incoming) const;
    std::optional<AssetRow> rowAtPath(const URL& file) const;
    // On the store's queue, with the open store.
    Result<Outcome> applyDocument(const Incoming& incoming, const URL& image, const std::optional<AssetRow>& row,
                                  VTSyncStoreLite& store);
    void applyHistories(const std::vector<VTAssetHistoryRecord>& records);
    void forgetDeletedRows(const std::vector<UUID>& assetIDs, const std::vector<UUID>& folderIDs,
                           const std::map<std::string, std::string>& zoneByRecordName);
    // False when the folder's row names another zone than the deletion's: the folder's
    // records moved (into a shared folder's zone or back) and the deletion is the move's.
    bool deletionApplies(const std::optional<std::string>& zoneName, const std::optional<UUID>& folderID);

    // The display name of whoever last changed the document in a shared folder; nothing
    // outside shared folders and for the user's own changes.
    static std::optional<std::string> modifierName(const Incoming& incoming);
    // "xmp:Rating" as a whole number; 0 when absent or not one.
    static int ratingOf(std::string_view xml);
    static void postRatingChanged(const URL& image, int rating);

    // --- Reset tombstones, conflict copies and histories (type operations) ---

    static std::optional<Date> resetTombstoneDate(const URL& image);
    static void recordResetTombstone(const URL& image);
    static void clearResetTombstone(const URL& image);
    static std::optional<URL> saveConflictCopy(std::string_view document, const URL& image);
    static RawDevelopClipboard::Payload developPayload(const std::optional<std::string>& xml);
    static bool recordHistoryVersion(const RawDevelopClipboard::Payload& payload, const URL& image,
                                     const std::optional<std::string>& origin,
                                     const platform::Picture& snapshot = {});

    const platform::QueuePtr& queue() const { return work_; }
    // Waits until every record handed to the applier so far is applied: on its own queue, then
    // by the services it routed records to. What those post to the main queue is the caller's
    // to run. Call it from none of their queues.
    void waitForHandedOnWork();

private:
    void route(const std::vector<cloud::Record>& records, cloud::DatabaseScope scope, bool conflict);
    // The keep-local ending: the set-aside report when a person is known.
    Outcome keepLocal(const Incoming& incoming, const URL& image, const std::optional<std::string>& person,
                      const std::string& folderName, const std::optional<URL>& conflictCopy);

    std::shared_ptr<SyncStore> store_;
    std::unique_ptr<XMPSidecarManager> sidecarManager_;
    platform::QueuePtr work_;
};

}  // namespace vt
