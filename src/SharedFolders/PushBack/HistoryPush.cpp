// SPDX-License-Identifier: GPL-3.0-or-later
// The edit-history versions of a local copy's photo go into the owner's history record,
// merged with the versions already there.
#include "SharedFolders/Participant/SharedFolderParticipantService.h"

#include "Presets/EditHistory/RawEditHistory.h"
#include "SharedFolders/Catalog/EntitledCloudContainer.h"
#include "VTLibraryKit/Records/VTAssetHistoryRecord.h"
#include "VTLibraryKit/VTSchema.h"

namespace vt {

namespace {

// A history save meets a record that changed under it at most this many times.
constexpr int maxSaveAttempts = 3;

}  // namespace

void SharedFolderParticipantService::noteHistoryChanged(const UUID& assetID) {
    // A weak pointer, so a queued note does not keep the service alive and is dropped once it is
    // gone.
    std::weak_ptr<SharedFolderParticipantService> weak = weak_from_this();
    work_->async([weak, assetID] {
        if (auto self = weak.lock()) self->handleHistoryChange(assetID);
    });
}

// Admits one push per photo at a time, then moves the blocking network work to a global queue. The
// mark in uploadingHistory stays until endHistoryPush runs on the work queue.
void SharedFolderParticipantService::handleHistoryChange(const UUID& assetID) {
    loadCatalog();
    auto located = locateAsset(assetID);
    if (!located) return;
    const SharedFolderEntry& entry = catalog_.folders[located->first];
    if (!entry.canEdit) return;
    if (!uploadingHistory.insert(assetID).second) {
        // The running push read the versions before this one: it pushes again when it ends.
        historyNotedDuringPush_.insert(assetID);
        return;
    }
    // Copied out now, since the entry refers into the catalogue, which may change while the push
    // runs on another queue.
    const cloud::ZoneID zone(entry.zoneName, entry.ownerName);
    const bool fromDevice = entry.isFromDevice();
    platform::DispatchGroup group = pushes_;
    // Entered before the task is queued and left after endHistoryPush. A follow-up push has then
    // joined the group before this one leaves, so a waiter sees no gap between them.
    group.enter();
    std::weak_ptr<SharedFolderParticipantService> weak = weak_from_this();
    platform::DispatchQueue::global(platform::QoS::defaultQoS)->async([weak, group, assetID, zone, fromDevice]() mutable {
        auto self = weak.lock();
        if (!self) return group.leave();
        self->pushHistory(assetID, zone, fromDevice);
        self->work_->async([weak, group, assetID]() mutable {
            if (auto service = weak.lock()) service->endHistoryPush(assetID);
            group.leave();
        });
    });
}

void SharedFolderParticipantService::endHistoryPush(const UUID& assetID) {
    // The mark has to go first, or handleHistoryChange would just note the photo again. Several
    // notes during one push make a single follow-up, because the set holds each photo once.
    uploadingHistory.erase(assetID);
    if (historyNotedDuringPush_.erase(assetID)) handleHistoryChange(assetID);
}

// Merges the local versions into the owner's record and saves it, starting over from the server's
// copy when another writer got there first. Blocks, so it runs off the work queue.
void SharedFolderParticipantService::pushHistory(const UUID& assetID, const cloud::ZoneID& zone, bool fromDevice) {
    auto database = sharedFolderDatabase(cloudContainer(), fromDevice);
    if (!database) return;
    const std::vector<VTHistoryVersion> versions = RawEditHistory::versionsForSync(assetID);
    if (versions.empty()) return;
    const VTAssetHistoryRecord value(assetID, versions, 1);
    const cloud::RecordID recordID = value.recordID(zone);
    const std::string shortName = assetID.string().substr(0, 8);

    auto fetched = database->fetchRecordsBlocking({recordID});
    std::optional<cloud::Record> base;
    // A failed fetch looks the same as a missing record: the first save tries to create it, and if
    // it exists after all, the conflict brings back the server's copy to merge into.
    if (!fetched.empty() && fetched.front().result) base = *fetched.front().result;

    for (int attempt = 0;; ++attempt) {
        cloud::Record record(VTSchema::RecordType::assetHistory, recordID);
        if (base) {
            auto remote = VTAssetHistoryRecord::initFromRecord(*base);
            if (remote && !VTAssetHistoryRecord::hasVersionsMissing(value.versions, remote->versions)) return;
            // Building on the existing record keeps its change tag and its other fields.
            record = *base;
        }
        value.apply(record);
        cloud::ModifyRequest request;
        request.recordsToSave = {record};
        auto saved = database->modifyRecordsBlocking(request);
        if (!saved.saveResults.empty() && saved.saveResults.front().result) {
            log("🤝 Shared: history of " + shortName + " sent to the owner (" + std::to_string(versions.size()) +
                " versions)");
            return;
        }
        const cloud::CloudError failure = !saved.saveResults.empty()
                                              ? saved.saveResults.front().result.error()
                                              : saved.error.value_or(cloud::CloudError(cloud::ErrorCode::internalError));
        // Another writer saved the record first (or it existed after all): merge into it.
        if (failure.is(cloud::ErrorCode::serverRecordChanged) && failure.serverRecord && attempt + 1 < maxSaveAttempts) {
            // With a limit of 3, conflicts at attempts 0 and 1 come here; one at attempt 2 falls
            // through to the log and ends the loop.
            base = *failure.serverRecord;
            continue;
        }
        if (failure.is(cloud::ErrorCode::permissionFailure))
            log("🤝 Shared: history of " + shortName + " refused (read only)");
        else
            log("🤝 Shared: history of " + shortName + " not sent — " + failure.shownText());
        return;
    }
}

}  // namespace vt
