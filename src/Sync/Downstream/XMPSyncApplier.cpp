// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Downstream/XMPSyncApplier.h"

#include "Cache/OpenEditors/CacheInvalidationHook.h"
#include "Metadata/Rating/XMPRatingService.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Sync/Downstream/ConflictCopies.h"
#include "Sync/Downstream/RemoteHistories.h"
#include "Sync/Downstream/ResetTombstones.h"
#include "Sync/Store/SyncStore.h"
#include "Utils/Logging/Log.h"
#include "VTLibraryKit/Records/VTAssetRecord.h"
#include "VTLibraryKit/VTAssetID.h"
#include "VTLibraryKit/VTSchema.h"
#include "VTLibraryKit/VTXMPDocument.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <set>
#include <utility>

namespace vt {

namespace {

using Scope = cloud::DatabaseScope;

// The lock guards hooks, which are reached only through updateHooks and hooks().
struct HookTable {
    std::mutex lock;
    XMPSyncApplierHooks hooks;
};

// Built on the first call, which C++ makes thread-safe for a local static, and not destroyed at
// exit, so a thread still running then can take the lock.
HookTable& hookTable() {
    static platform::detail::NoDestructor<HookTable> table;
    return *table;
}

// Used for the log lines only: a record counts once when its type is among those given.
std::size_t countOfType(const std::vector<cloud::Record>& records, std::initializer_list<std::string_view> types) {
    return static_cast<std::size_t>(std::count_if(records.begin(), records.end(), [&](const cloud::Record& r) {
        return std::find(types.begin(), types.end(), r.recordType()) != types.end();
    }));
}

// Deleted records arrive as IDs without a type, so their kind is told from the name's prefix. An
// ID counts once even if several prefixes match.
std::size_t countWithPrefix(const std::vector<cloud::RecordID>& ids, std::initializer_list<std::string_view> prefixes) {
    return static_cast<std::size_t>(std::count_if(ids.begin(), ids.end(), [&](const cloud::RecordID& id) {
        return std::any_of(prefixes.begin(), prefixes.end(),
                           [&](std::string_view p) { return id.recordName.starts_with(p); });
    }));
}

// Records for a service this build does not run yet.
void logIgnored(std::size_t count, const std::string& what) {
    // Batches without a record of the kind stay silent, so the log is not filled with zero counts.
    if (count == 0) return;
    VT_BLOG("☁️ Sync ↓: " + std::to_string(count) + " " + what + " ignored — service not running yet");
}

std::string first8(const UUID& id) { return id.string().substr(0, 8); }

}  // namespace

XMPSyncApplier::XMPSyncApplier(std::shared_ptr<SyncStore> store)
    : store_(std::move(store)),
      sidecarManager_(std::make_unique<XMPSidecarManager>()),
      work_(platform::DispatchQueue::serial(queueLabel, platform::QoS::utility)) {}

// Defined here and not in the header, where XMPSidecarManager is only declared: the unique_ptr
// needs the complete type to delete it.
XMPSyncApplier::~XMPSyncApplier() = default;

// --- Hooks ---

void XMPSyncApplier::updateHooks(const std::function<void(Hooks&)>& change) {
    HookTable& table = hookTable();
    std::lock_guard guard(table.lock);
    // The change runs with the lock held, and std::mutex is not recursive: calling hooks() or
    // updateHooks() from inside it would deadlock.
    change(table.hooks);
}

XMPSyncApplier::Hooks XMPSyncApplier::hooks() {
    HookTable& table = hookTable();
    std::lock_guard guard(table.lock);
    // Returns a copy taken under the lock. Callers then run the services without holding it, so a
    // service may use the hook table itself, and one routing pass sees the same set of services
    // from start to end.
    return table.hooks;
}

bool XMPSyncApplier::hasPeopleServices() {
    const Hooks services = hooks();
    return services.displayName && services.recordActivity && services.ownUserRecordName;
}

void XMPSyncApplier::waitForHandedOnWork() {
    // The empty block on the serial queue returns once the blocks queued before it have run. The
    // services are waited for afterwards, on a copy of the hooks, so the table's lock is free
    // while they finish.
    work_->sync([] {});
    const Hooks services = hooks();
    for (const auto* finish : {&services.finishSharedFolderWork, &services.finishOriginalsWork, &services.finishGalleryWork})
        if (*finish) (*finish)();
}

// --- Routing ---

void XMPSyncApplier::apply(const std::vector<cloud::Record>& records, Scope scope) { route(records, scope, false); }

// The conflict flag only changes what happens to the sidecar part: the photo is queued for upload
// after the decision. The other services get this record as they would a fetched one.
void XMPSyncApplier::applyConflictRecord(const cloud::Record& serverRecord, Scope scope) {
    route({serverRecord}, scope, true);
}

// Splits the records into those with a document to apply and those without. Attached files are
// read here, on the caller's thread, so the queued block carries the text itself.
void XMPSyncApplier::applyRecheckedRecords(const std::vector<cloud::Record>& records) {
    std::vector<Incoming> incoming;
    std::vector<std::pair<UUID, std::string>> empty;
    for (const cloud::Record& record : records) {
        auto value = makeIncoming(record);
        // A record that cannot be decoded lands in the second branch too, as does one whose
        // attached file was refused or unreadable. If its name does not parse as a photo's either,
        // it is dropped.
        if (value && !value->xml.empty()) incoming.push_back(std::move(*value));
        else if (auto assetID = VTAssetID::parseAssetRecordName(record.recordID().recordName))
            empty.emplace_back(*assetID, record.recordID().zoneID.zoneName);
    }
    work_->async([weak = weak_from_this(), incoming = std::move(incoming), empty = std::move(empty)] {
        auto self = weak.lock();
        if (!self) return;
        // Missed records are kept per photo and zone, so an entry for the same photo in another
        // zone stays.
        for (const auto& [assetID, zone] : empty) (void)self->store_->forgetMissedRecord(assetID, zone);
        if (!incoming.empty()) self->applyBatch(incoming, Scope::privateScope);
    });
}

// Hands records to the services on the calling thread and queues only the applier's own work.
// Histories are queued before documents, so on the serial queue those of one fetch are merged
// before its sidecars are decided.
void XMPSyncApplier::route(const std::vector<cloud::Record>& records, Scope scope, bool conflict) {
    const Hooks services = hooks();

    // Everything of the shared database belongs to the originals exchange and the copies of
    // other people's shared folders; none of it touches this library's own sidecars.
    if (scope == Scope::sharedScope) {
        // Both services get the whole list, not just their own kinds; the type filter serves only
        // the log count when the originals service is absent.
        if (services.receiveOriginals) services.receiveOriginals(records, scope);
        else logIgnored(countOfType(records, {VTSchema::RecordType::originalRequest, VTSchema::RecordType::originalPayload}),
                        "records of originals");
        if (services.applySharedFolderRecords) services.applySharedFolderRecords(records);
        else logIgnored(records.size(), "records of the shared database");
        return;
    }

    std::vector<cloud::Record> continuing;
    // Photos of the user's other computers' folders: their copies there are the participant
    // service's, but the same card is often copied onto this computer too, and that copy
    // follows the other computer's sidecars as well (found by the locate rules).
    std::vector<cloud::Record> theirPhotos;
    // Without this hook the set is empty and all records count as this computer's own.
    const std::set<cloud::RecordID> foreign =
        services.foreignDeviceFolderIDs ? services.foreignDeviceFolderIDs(records) : std::set<cloud::RecordID>{};
    if (foreign.empty()) {
        continuing = records;
    } else {
        std::vector<cloud::Record> theirs;
        // The split keeps the order within each list. For an own photo A, a foreign photo B and a
        // foreign folder C, continuing holds A, theirs holds B and C, and theirPhotos holds B: B
        // goes to the shared-folder service and also down the sidecar path below.
        for (const cloud::Record& record : records)
            (foreign.count(record.recordID()) ? theirs : continuing).push_back(record);
        for (const cloud::Record& record : theirs)
            if (record.recordType() == VTSchema::RecordType::asset) theirPhotos.push_back(record);
        if (services.applySharedFolderRecords) services.applySharedFolderRecords(theirs);
        else logIgnored(theirs.size(), "records of other devices' folders");
    }
    // Stops when the batch held only foreign records that are not photos, since they were handed
    // over above.
    if (continuing.empty() && theirPhotos.empty()) return;

    if (!continuing.empty()) {
        if (services.applyFetchedGalleries) services.applyFetchedGalleries(continuing);
        else logIgnored(countOfType(continuing, {VTSchema::RecordType::publishedGallery}),
                        "records of published galleries");
        if (services.receiveOriginals) services.receiveOriginals(continuing, scope);
        else logIgnored(countOfType(continuing,
                                    {VTSchema::RecordType::originalRequest, VTSchema::RecordType::originalPayload}),
                        "records of originals");
    }

    // Taken from continuing only: histories among the foreign records go to the shared-folder
    // service alone.
    std::vector<VTAssetHistoryRecord> histories;
    for (const cloud::Record& record : continuing)
        if (auto history = VTAssetHistoryRecord::initFromRecord(record)) histories.push_back(std::move(*history));
    if (!histories.empty()) {
        work_->async([weak = weak_from_this(), histories = std::move(histories)] {
            if (auto self = weak.lock()) self->applyHistories(histories);
        });
    }

    std::vector<Incoming> incoming;
    std::vector<UUID> undecodedConflicts;
    // Own photos come first, then foreign ones, and applyBatch keeps that order. Records that
    // makeIncoming turns down are left out silently unless this is a conflict.
    for (const auto* list : {&continuing, &theirPhotos}) {
        for (const cloud::Record& record : *list) {
            if (auto value = makeIncoming(record)) {
                // Tells applyBatch to queue the photo for upload whatever the outcome, even when
                // the sidecar is left as it was.
                value->requeueAfterDecision = conflict;
                incoming.push_back(std::move(*value));
            } else if (conflict) {
                if (auto assetID = VTAssetID::parseAssetRecordName(record.recordID().recordName))
                    undecodedConflicts.push_back(*assetID);
            }
        }
    }
    // The refused save was dropped upstream: without a decision to wait for, the photo goes
    // back to the queue at once, so its next record replaces the unreadable one.
    if (!undecodedConflicts.empty()) {
        work_->async([weak = weak_from_this(), undecodedConflicts = std::move(undecodedConflicts)] {
            auto self = weak.lock();
            if (!self || !self->onNeedsUpload) return;
            for (const UUID& assetID : undecodedConflicts) self->onNeedsUpload(assetID);
        });
    }
    // The scope travels along only for the wording of the batch's summary line; the decisions do
    // not depend on it.
    if (!incoming.empty()) {
        work_->async([weak = weak_from_this(), incoming = std::move(incoming), scope] {
            if (auto self = weak.lock()) self->applyBatch(incoming, scope);
        });
    }
}

// Turns a record into plain values that can cross to the applier's queue. Nothing is returned for
// another record type or a failed decode; a missing document is not a failure and leaves xml
// empty.
std::optional<XMPSyncApplier::Incoming> XMPSyncApplier::makeIncoming(const cloud::Record& record) {
    if (record.recordType() != VTSchema::RecordType::asset) return std::nullopt;
    auto asset = VTAssetRecord::initFromRecord(record);
    if (!asset) return std::nullopt;
    Incoming in;
    in.assetID = asset->id;
    in.macRootPath = asset->macRootPath;
    in.relativePath = asset->relativePath;
    in.fingerprint = asset->contentFingerprint;
    // An empty tag is stored as no tag, so an unset changeTag is the one form of "unknown".
    if (!record.recordChangeTag().empty()) in.changeTag = record.recordChangeTag();
    in.writerDevice = asset->xmpWriterDevice;
    in.zoneName = record.recordID().zoneID.zoneName;
    if (const auto& modifier = record.lastModifiedUserRecordID()) in.modifiedBy = modifier->recordName;
    in.serverModifiedAt = record.modificationDate();
    // Inline text wins, and the attached file is opened only when that text is empty.
    if (!asset->xmpContent.empty()) {
        in.xml = asset->xmpContent;
    } else if (asset->xmpAsset) {
        // Another computer's file: one past the bound is not read, and the record applies nothing.
        auto document = VTXMPDocument::loadAtMost(asset->xmpAsset->fileURL(), VTSchema::maxXMPAssetBytes);
        // Only a file over the size bound is logged. Any other read error leaves xml empty without
        // a message, and the record is still returned.
        if (document) in.xml = std::move(document->xml);
        else if (document.error().code == EFBIG)
            VT_BLOG("☁️ Sync ↓: " + record.recordID().recordName + " — xmpAsset refused, " + document.error().message);
    }
    return in;
}

// --- Batch apply ---

void XMPSyncApplier::applyBatch(const std::vector<Incoming>& incoming, Scope scope) {
    // Each record raises exactly one counter, so the four add up to the batch size. With two
    // written, one kept, one skipped and one failed, the summary for five records reads 2 updated,
    // 0 in line, 1 kept, 2 skipped.
    int written = 0, keptLocal = 0, identical = 0, skipped = 0;
    std::vector<std::pair<URL, int>> rewritten;

    for (const Incoming& in : incoming) {
        const Outcome outcome = applyIncoming(in);
        // Remembers which photo was already queued for this record. For a conflict on photo P, a
        // write that reports P queues it once. A kept local copy leaves this empty, which compares
        // unequal to P, so the check at the end of the loop queues it.
        std::optional<UUID> reported;
        if (const auto* wrote = outcome.get<Outcome::Wrote>()) {
            ++written;
            // Collected and announced after the loop, so listeners hear of the changes once the
            // whole batch has been decided.
            rewritten.emplace_back(wrote->imageURL, wrote->rating);
            if (wrote->conflictCopy)
                VT_BLOG("☁️ Sync ↓: " + wrote->imageURL.filename().string() + " — the local version differed, " +
                        "it was set aside as " + wrote->conflictCopy->filename().string());
            if (wrote->assetID && onNeedsUpload) {
                onNeedsUpload(*wrote->assetID);
                reported = wrote->assetID;
            }
        } else if (const auto* kept = outcome.get<Outcome::KeptLocal>()) {
            ++keptLocal;
            if (!kept->conflictCopy)
                VT_BLOG("☁️ Sync ↓: " + kept->fileName + " — the local copy is kept");
            else
                VT_BLOG("☁️ Sync ↓: " + kept->fileName + " — the local copy is newer and is kept; " +
                        "the received document is kept in " + kept->conflictCopy->filename().string());
        } else if (const auto* skip = outcome.get<Outcome::Skipped>()) {
            ++skipped;
            VT_BLOG("☁️ Sync ↓: record skipped — " + skip->reason);
        } else if (const auto* failure = outcome.get<Outcome::Failed>()) {
            // Failures share the skipped counter; only their log line tells them apart.
            ++skipped;
            VT_BLOG("☁️ Sync ↓: " + failure->reason);
        } else {
            // The fallback for what is none of the four outcomes above: a new kind of outcome
            // would be counted as already in line unless it gets its own branch.
            ++identical;
        }
        // Our refused save: its next record must be built from the sidecar as decided now,
        // on the server's change tag, whatever happened to the document.
        if (in.requeueAfterDecision && onNeedsUpload && reported != in.assetID) onNeedsUpload(in.assetID);
    }

    VT_BLOG("☁️ Sync ↓: " + std::to_string(incoming.size()) + " records from the " +
            (scope == Scope::sharedScope ? "shared" : "private") + " database" + " — " + std::to_string(written) +
            " sidecars updated, " + std::to_string(identical) + " already in line, " + std::to_string(keptLocal) +
            " kept local, " + std::to_string(skipped) + " skipped");

    // The order matters. The sidecar memo is dropped here before anything is posted, then the
    // image cache on the main queue, and the notification goes last, so a listener that reloads at
    // once does not get the old state.
    for (const auto& [image, rating] : rewritten) {
        XMPSidecarManager::invalidate(image);
        // The cache's entry point is a main-queue one; the post follows it there.
        platform::onMain([image, rating] {
            CacheInvalidationHook::invalidateCache(image, true, false);
            postRatingChanged(image, rating);
        });
    }
}

// Posted without a sender, so listeners tell photos apart by the imageURL entry.
void XMPSyncApplier::postRatingChanged(const URL& image, int rating) {
    platform::NotificationCenter::defaultCenter().post(std::string(XMPRatingService::ratingChangedNotification),
                                                       nullptr, {{"imageURL", Value(image)}, {"rating", Value(rating)}});
}

// --- Deletions ---

void XMPSyncApplier::applyDeletedSharedZone(const cloud::ZoneID& zone) {
    // Called directly on the caller's thread, not through the applier's queue.
    const Hooks services = hooks();
    if (services.removeSharedZone) services.removeSharedZone(zone);
    else VT_BLOG("☁️ Sync ↓: shared zone " + zone.zoneName + " gone, ignored — service not running yet");
}

// Services are told first, on the calling thread; the store rows follow on the applier's queue,
// and only for the private database.
void XMPSyncApplier::applyDeletions(const std::vector<cloud::RecordID>& recordIDs, Scope scope) {
    const Hooks services = hooks();
    if (scope == Scope::sharedScope) {
        if (recordIDs.empty()) return;
        if (services.handleDeletedSharedScopeRecords) services.handleDeletedSharedScopeRecords(recordIDs);
        else logIgnored(recordIDs.size(), "deletions of the shared database");
        // A request deleted in someone else's zone may free a payload this device put there.
        if (services.handleDeletedOriginalRequests) services.handleDeletedOriginalRequests(recordIDs);
        // Deletions of the shared database end here and do not touch the rows of this library.
        return;
    }

    // Unlike the two services below, a missing one is not logged here.
    if (services.handleDeletedSharedFolderRecords) services.handleDeletedSharedFolderRecords(recordIDs);
    if (services.applyDeletedGalleries) services.applyDeletedGalleries(recordIDs);
    else logIgnored(countWithPrefix(recordIDs, {VTAssetID::galleryPrefix}), "deletions of published galleries");
    if (services.handleDeletedOriginalRequests) services.handleDeletedOriginalRequests(recordIDs);
    else logIgnored(countWithPrefix(recordIDs, {VTAssetID::originalRequestPrefix}), "deletions of requests for originals");

    std::vector<UUID> assetIDs, folderIDs;
    for (const cloud::RecordID& id : recordIDs) {
        // A name that parses as neither a photo nor a folder is left to the services above.
        if (auto asset = VTAssetID::parseAssetRecordName(id.recordName)) assetIDs.push_back(*asset);
        else if (auto folder = VTAssetID::parseFolderRecordName(id.recordName)) folderIDs.push_back(*folder);
    }
    if (assetIDs.empty() && folderIDs.empty()) return;

    // Parsing a name yields only a UUID, so the zone is kept separately under the record name. A
    // name listed twice keeps the zone of its last entry.
    std::map<std::string, std::string> zoneByRecordName;
    for (const cloud::RecordID& id : recordIDs) zoneByRecordName.insert_or_assign(id.recordName, id.zoneID.zoneName);

    work_->async([weak = weak_from_this(), assetIDs = std::move(assetIDs), folderIDs = std::move(folderIDs),
                  zoneByRecordName = std::move(zoneByRecordName)] {
        if (auto self = weak.lock()) self->forgetDeletedRows(assetIDs, folderIDs, zoneByRecordName);
    });
}

void XMPSyncApplier::forgetDeletedRows(const std::vector<UUID>& assetIDs, const std::vector<UUID>& folderIDs,
                                       const std::map<std::string, std::string>& zoneByRecordName) {
    // Nothing when the name is not in the map; deletionApplies then lets the deletion through.
    auto zoneOf = [&](const std::string& recordName) -> std::optional<std::string> {
        const auto found = zoneByRecordName.find(recordName);
        if (found == zoneByRecordName.end()) return std::nullopt;
        return found->second;
    };

    // Despite their names, these hold the IDs whose deletion stands and whose rows will be
    // removed. Both lists are complete before any row goes, because deletionApplies reads folder
    // rows and a missing one lets a deletion through.
    std::vector<UUID> keptAssets, keptFolders;
    for (const UUID& assetID : assetIDs) {
        // A record gone from the server is fetched again by no photo.
        const auto zone = zoneOf(VTAssetID::assetRecordName(assetID));
        (void)store_->withOpenStore([&](VTSyncStoreLite& lite) {
            // With a known zone only that zone's entry is cleared, so a photo that moved keeps
            // what is noted for its new zone. Without one, the photo's entries go regardless of
            // zone.
            return zone ? lite.forgetMissedRecord(assetID, *zone) : lite.forgetMissedRecords(assetID);
        });
        std::optional<UUID> folderID;
        // The first test is for a failed read, the second for a photo without a row. Either way
        // the folder stays unknown and the deletion applies.
        if (auto row = store_->asset(assetID); row && *row) folderID = (*row)->folderID;
        if (deletionApplies(zoneOf(VTAssetID::assetRecordName(assetID)), folderID)) keptAssets.push_back(assetID);
    }
    for (const UUID& folderID : folderIDs)
        if (deletionApplies(zoneOf(VTAssetID::folderRecordName(folderID)), folderID)) keptFolders.push_back(folderID);

    // A row that cannot be removed is logged and the loop goes on, so one failure does not hold up
    // the rest.
    for (const UUID& assetID : keptAssets)
        if (auto deleted = store_->deleteAsset(assetID); !deleted)
            VT_BLOG("☁️ Sync ↓: row " + first8(assetID) + " not removed — " + deleted.error().message);
    for (const UUID& folderID : keptFolders) {
        auto deleted = store_->withOpenStore([&](VTSyncStoreLite& lite) { return lite.deleteFolder(folderID); });
        if (!deleted) VT_BLOG("☁️ Sync ↓: folder " + first8(folderID) + " not removed — " + deleted.error().message);
    }

    // Only the local memory of the rows goes: images, sidecars and folders stay on disk.
    if (!keptAssets.empty() || !keptFolders.empty())
        VT_BLOG("☁️ Sync ↓: " + std::to_string(keptAssets.size()) + " photos and " + std::to_string(keptFolders.size()) +
                " folders removed from the cloud — " +
                "forgotten by the local database, the files on the disk were NOT touched");
}

// Deletions apply unless the store proves a move. If the folder's row names zone B, a deletion
// from zone A is ignored and one from B applies. An unknown zone or folder, a failed read or a
// missing row also lets it through.
bool XMPSyncApplier::deletionApplies(const std::optional<std::string>& zoneName, const std::optional<UUID>& folderID) {
    if (!zoneName || !folderID) return true;
    auto row = store_->folder(*folderID);
    if (!row || !*row) return true;
    if ((*row)->zoneName == *zoneName) return true;
    VT_BLOG("☁️ Sync ↓: deletion from " + *zoneName + " ignored — that folder now lives in " +
            (*row)->zoneName + " (zone migration)");
    return false;
}

// --- Histories ---

void XMPSyncApplier::applyHistories(const std::vector<VTAssetHistoryRecord>& records) {
    RemoteHistories::merge(records, *store_);
}

// --- Type operations ---

std::optional<Date> XMPSyncApplier::resetTombstoneDate(const URL& image) { return ResetTombstones::date(image); }
// Goes straight to the process-wide table, which has its own lock, so neither an instance nor the
// applier's queue is needed.
void XMPSyncApplier::recordResetTombstone(const URL& image) { ResetTombstones::record(image); }
void XMPSyncApplier::clearResetTombstone(const URL& image) { ResetTombstones::clear(image); }

std::optional<XMPSyncApplier::URL> XMPSyncApplier::saveConflictCopy(std::string_view document, const URL& image) {
    return ConflictCopies::save(document, image);
}

RawDevelopClipboard::Payload XMPSyncApplier::developPayload(const std::optional<std::string>& xml) {
    return RemoteHistories::developPayload(xml);
}

// The origin is a person's name for settings received from someone else and absent for the user's
// own, as SharedFolderEditReport passes it.
bool XMPSyncApplier::recordHistoryVersion(const RawDevelopClipboard::Payload& payload, const URL& image,
                                          const std::optional<std::string>& origin,
                                          const platform::Picture& snapshot) {
    return RemoteHistories::recordVersion(payload, image, origin, snapshot);
}

}  // namespace vt
