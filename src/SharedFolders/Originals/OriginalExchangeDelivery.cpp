// SPDX-License-Identifier: GPL-3.0-or-later
// Moving the bytes: uploading an approved original, downloading it on the asking device and
// saving payloads that arrive through sync beside the previews.
#include "SharedFolders/Originals/OriginalExchangeService.h"

#include "Platform/Foundation/ByteCountFormatter.h"
#include "SharedFolders/Originals/OriginalFilePlacement.h"
#include "SharedFolders/Originals/OriginalRecordStore.h"
#include "SharedFolders/Originals/OriginalRequestInbox.h"
#include "SharedFolders/Participant/SharedFolderParticipantService.h"
#include "Sync/Store/SyncStore.h"
#include "VTLibraryKit/VTAssetID.h"
#include "VTLibraryKit/VTSchema.h"

namespace vt {

namespace fs = std::filesystem;

namespace {

// Moves original files between this computer and the server in both directions. An approved
// request goes up in two steps, first the payload and then the request marked as fulfilled, and
// the outcome is handed to endAnswer, which settles the bookkeeping. On the asking device the
// payload is fetched, copied to where the original belongs, and the request is deleted, which
// tells the uploader that the payload has served. Payloads that merely arrive through sync are
// first copied to a private folder and then saved on the work queue if they match a known shared
// folder.
std::string sizeText(std::int64_t bytes) { return platform::fileStyleByteCount(bytes); }

}  // namespace

// Empty when the store fails, when the asset is unknown and when the catalogued file is not a
// regular file on disk now, for instance because its drive is not mounted.
std::optional<fs::path> OriginalExchangeService::localOriginalURL(const UUID& assetID) const {
    auto row = store().asset(assetID);
    if (!row || !*row) return std::nullopt;
    const fs::path file = (fs::path((*row)->rootPath) / (*row)->relativePath).lexically_normal();
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return std::nullopt;
    return file;
}

void OriginalExchangeService::uploadApprovedOriginal(const VTOriginalRequestRecord& request,
                                                     const cloud::RecordID& recordID, const URL& file, int scope,
                                                     const PendingOriginalRequest& entry, bool ownersDecision) {
    // The checks up to beginAnswer change nothing: without a container or a device ID the request
    // stays wherever it was, waiting or still owed.
    auto cloudContainer = container();
    if (!cloudContainer) return;
    const auto device = deviceUUID();
    if (!device) return;
    // Kept on disk as approved until the original and the fulfilled request are on the
    // server: a quit or a crash during an upload of minutes leaves it to the next start.
    if (!beginAnswer(entry, PendingOriginalRequestFile::Answer::approved)) return;
    republishInbox();
    // Everything is captured by value because the caller's request, file and entry may be gone
    // when the task runs.
    spawn(platform::QoS::utility, [request, recordID, file, scope, entry, ownersDecision, uploader = *device,
                                   cloudContainer](OriginalExchangeService& self) {
        // The busy mark is set and cleared through the main queue, with the inbox captured by
        // itself so that the queued block does not depend on the service being alive.
        self.main_->async([inbox = self.inbox_, asset = request.assetID] { inbox->insertBusy(asset); });
        auto database = OriginalRecordStore::databaseForScope(*cloudContainer, scope);
        bool delivered = self.uploadPayload(file, request.assetID, request.fileName, recordID.zoneID, *database, uploader);
        // The request turns fulfilled only after the payload is up, since the asker starts its
        // download on seeing that state. If this second save fails, the whole delivery counts as
        // failed and is tried again or returned to the owner.
        if (delivered) {
            VTOriginalRequestRecord fulfilled = request;
            fulfilled.state = VTOriginalRequestState::fulfilled;
            fulfilled.decidedAt = self.now();
            delivered = OriginalRecordStore::saveRecord(fulfilled.makeRecord(recordID.zoneID), *database,
                                                        "delivery of " + request.fileName,
                                                        [&self](const std::string& line) { self.log(line); });
        }
        self.endAnswer(entry, delivered, ownersDecision);
        self.main_->async([inbox = self.inbox_, asset = request.assetID] { inbox->removeBusy(asset); });
    });
}

// Saves the payload record, and if its zone does not exist yet, makes the zone and saves once
// more. Returns true only when the record itself was saved; each failure is logged here, so
// callers need only the result.
bool OriginalExchangeService::uploadPayload(const URL& file, const UUID& assetID, const std::string& fileName,
                                            const cloud::ZoneID& requestZone, const cloud::Database& database,
                                            const UUID& uploader) {
    const cloud::ZoneID zone = OriginalRecordStore::payloadZone(requestZone);
    std::error_code error;
    const auto size = fs::file_size(file, error);
    VTOriginalPayloadRecord payload;
    payload.assetID = assetID;
    // The asset names the original itself: no copy is made for the upload.
    payload.original = makeFileAsset(file);
    payload.fileName = fileName;
    // On an error file_size returns the largest unsigned value, which would turn into a nonsense
    // size, so 0 is recorded instead.
    payload.byteSize = error ? 0 : static_cast<std::int64_t>(size);
    payload.uploaderDeviceID = uploader;
    payload.uploadedAt = now();
    payload.schemaVersion = 1;

    // Used for the first attempt and for the one after the zone was made. It yields the error that
    // concerns this record, or nothing on success.
    auto saveOnce = [&] {
        cloud::ModifyRequest request;
        request.recordsToSave = {payload.makeRecord(zone)};
        request.savePolicy = cloud::SavePolicy::allKeys;
        request.atomically = true;
        return OriginalRecordStore::saveFailure(database.modifyRecordsBlocking(request), payload.recordID(zone));
    };
    auto failure = saveOnce();
    // The payload's zone is made on first need. Any other error falls through to the common
    // failure message below, as does a second save that fails, so there is at most one retry.
    if (failure && failure->is(cloud::ErrorCode::zoneNotFound)) {
        const auto zones = database.saveZonesBlocking({cloud::RecordZone(zone)});
        // An empty answer carries no error to report, so an internal error stands in for it in the
        // log line.
        if (zones.empty() || !zones.front().result) {
            const cloud::CloudError why = zones.empty() ? cloud::CloudError(cloud::ErrorCode::internalError)
                                                        : zones.front().result.error();
            log("📤 original: " + fileName + " not uploaded — " + OriginalRecordStore::describe(why));
            return false;
        }
        failure = saveOnce();
        if (!failure) {
            log("📤 original: zone " + zone.zoneName + " made, " + fileName + " uploaded");
            return true;
        }
    }
    if (failure) {
        log("📤 original: " + fileName + " not uploaded — " + OriginalRecordStore::describe(*failure));
        return false;
    }
    log("📤 original: " + fileName + " uploaded (" + sizeText(payload.byteSize) + ")");
    return true;
}

// Call this only once the original is on this device's disk. The deletion reaches the uploader as
// a deleted request, and its cleanUpDeliveredPayload may then remove the payload for good.
void OriginalExchangeService::deleteOwnRequest(const VTOriginalRequestRecord& request, const cloud::ZoneID& zone,
                                               const cloud::Database& database) {
    OriginalRecordStore::deleteRecords({cloud::RecordID(VTAssetID::originalRequestRecordName(request.assetID,
                                                                                              request.requesterDeviceID),
                                                        zone)},
                                       database, "request for " + request.fileName,
                                       [this](const std::string& line) { log(line); });
}

namespace {

// A payload in someone else's zone counts only when that zone's owner wrote it: a
// participant with write access must not be able to plant files on the other participants.
bool writtenByZoneOwner(const cloud::Record& record, int scope) {
    // In the other scopes no author is checked. In the shared scope a record without a known last
    // modifier is refused as well.
    if (scope != static_cast<int>(cloud::DatabaseScope::sharedScope)) return true;
    const auto& modifier = record.lastModifiedUserRecordID();
    return modifier && modifier->recordName == record.recordID().zoneID.ownerName;
}

}  // namespace

// Returns whether the download can be forgotten, not whether a file was saved: true also when the
// file was already there or there is nothing to fetch. False keeps the entry in downloads_ for
// resumeAnswers. It waits on the work queue through destinationForOriginal, so it must not run on
// that queue.
bool OriginalExchangeService::downloadOriginal(const VTOriginalRequestRecord& request, const cloud::ZoneID& requestZone,
                                               int scope) {
    auto cloudContainer = container();
    if (!cloudContainer) return false;
    auto database = OriginalRecordStore::databaseForScope(*cloudContainer, scope);
    const cloud::RecordID payloadID(VTAssetID::originalPayloadRecordName(request.assetID),
                                    OriginalRecordStore::payloadZone(requestZone));
    auto destination = destinationForOriginal(request.assetID, request.fileName);
    if (!destination) {
        log("📥 original: " + request.fileName + " is ready but where it goes is no longer known — the request stays");
        return false;
    }
    std::error_code error;
    // symlink_status does not follow links, so even a dangling link counts as something in the
    // way. A file already in place means that the request has been met, and it is withdrawn
    // without a download.
    if (fs::exists(fs::symlink_status(*destination, error))) {
        deleteOwnRequest(request, requestZone, *database);
        return true;
    }
    // The early returns lie above this line; from here on the code runs to the removeBusy at the
    // end, so the mark cannot stay behind.
    main_->async([inbox = inbox_, asset = request.assetID] { inbox->insertBusy(asset); });
    const auto results = database->fetchRecordsBlocking({payloadID});
    // Points into results, which therefore has to stay alive until the payload has been read from
    // it.
    const cloud::Record* record = nullptr;
    std::optional<cloud::CloudError> failure;
    for (const auto& item : results) {
        if (!(item.key == payloadID)) continue;
        if (item.result) record = &item.result.value();
        else failure = item.result.error();
    }
    std::optional<VTOriginalPayloadRecord> payload;
    if (record && writtenByZoneOwner(*record, scope)) payload = VTOriginalPayloadRecord::initFromRecord(*record);
    bool done = false;
    // An unknownItem error means that the payload is not on the server and is handled by the next
    // branch. Other errors, such as a lost connection, leave done false so that the download is
    // tried again.
    if (failure && !failure->is(cloud::ErrorCode::unknownItem)) {
        log("📥 original: " + request.fileName + " not downloaded — " + OriginalRecordStore::describe(*failure));
    } else if (!payload || !payload->original || payload->original->fileURL().empty()) {
        // Answered, yet nothing to fetch: asking again would not change that.
        log("📥 original: " + request.fileName + " is marked delivered but the file is not there yet");
        done = true;
    } else if (Status copied = OriginalFilePlacement::copyExclusively(payload->original->fileURL(), *destination);
               !copied) {
        // EEXIST means that a file appeared between the check above and the copy. The copy does
        // not overwrite it, and the request is treated as met; other copy errors keep the download
        // for later.
        done = copied.error().code == EEXIST;
        if (done) deleteOwnRequest(request, requestZone, *database);
        else log("📥 original: " + request.fileName + " not downloaded — " + copied.error().message);
    } else {
        log("📥 original: " + request.fileName + " saved in " + destination->parent_path().string() + " (" +
            sizeText(payload->byteSize) + ")");
        deleteOwnRequest(request, requestZone, *database);
        done = true;
    }
    main_->async([inbox = inbox_, asset = request.assetID] { inbox->removeBusy(asset); });
    return done;
}

// Copies the bytes to a new file in a private folder that is made on first use and removed by the
// destructor. The caller owns the copy and has to delete it after use.
std::optional<fs::path> OriginalExchangeService::copyToTemporaryOriginals(const URL& source) {
    fs::path folder;
    {
        // The lock covers only the making of the folder, so that two threads do not make one each;
        // the copying, which can take long, runs outside it.
        std::lock_guard guard(tempLock_);
        if (!privateTemporary_) {
            std::error_code error;
            const fs::path parent =
                context_.temporaryDirectory.empty() ? fs::temp_directory_path(error) : context_.temporaryDirectory;
            auto made = OriginalFilePlacement::makePrivateFolder(parent, "vt-originals-");
            if (!made) {
                log("📥 original: bytes not put in a safe place — " + made.error().message);
                return std::nullopt;
            }
            privateTemporary_ = *made;
        }
        folder = *privateTemporary_;
    }
    // A random name keeps two payloads of the same file apart and takes nothing from the received
    // record.
    const fs::path target = folder / UUID::random().string();
    if (Status copied = OriginalFilePlacement::copyToNewFile(source, target); !copied) {
        log("📥 original: bytes not put in a safe place — " + copied.error().message);
        return std::nullopt;
    }
    return target;
}

// Runs inside receive, before any work is queued, so that the later save reads the exchange's own
// copy and no longer depends on the record's file.
std::optional<OriginalExchangeService::SecuredPayload> OriginalExchangeService::securePayload(const cloud::Record& record,
                                                                                              int scope) {
    auto payload = VTOriginalPayloadRecord::initFromRecord(record);
    if (!payload || !payload->original || payload->original->fileURL().empty()) return std::nullopt;
    // Checked before the copy, so bytes from the wrong author never reach the private folder.
    if (!writtenByZoneOwner(record, scope)) {
        log("⚠️ 📥 original: " + payload->fileName + " not written by the folder's owner — ignored");
        return std::nullopt;
    }
    auto copy = copyToTemporaryOriginals(payload->original->fileURL());
    if (!copy) return std::nullopt;
    return SecuredPayload{std::move(*payload), *copy, record.recordID().zoneID};
}

// Runs on the work queue, queued by receive. A payload is saved only if it belongs to a shared
// folder this computer takes part in, comes from that folder's zone and has a free place;
// otherwise it is dropped.
void OriginalExchangeService::saveReceivedPayloads(const std::vector<SecuredPayload>& payloads) {
    const auto device = deviceUUID();
    for (const SecuredPayload& secured : payloads) {
        const VTOriginalPayloadRecord& payload = secured.payload;
        // The lambda turns each return into "done with this payload", so the removal of the
        // temporary copy below is reached in every case. A continue in its place would skip that
        // removal.
        [&] {
            if (device && payload.uploaderDeviceID == *device) return;
            auto entry = participants().entryHoldingAsset(payload.assetID);
            if (!entry) return;
            // The payload must come from the zone whose copy holds the photo.
            if (secured.zoneID.zoneName != VTSchema::proxyZoneName(entry->zoneName) &&
                secured.zoneID.zoneName != entry->zoneName)
                return;
            // The same zone name can exist under different owners, so the owner has to match too,
            // unless the record carries the default owner name.
            if (secured.zoneID.ownerName != cloud::defaultOwnerName && secured.zoneID.ownerName != entry->ownerName)
                return;
            // The file name comes from the folder's own catalogue entry, not from the payload, so
            // the sender cannot choose what the file is called here.
            auto asset = entry->assets.find(payload.assetID.string());
            if (asset == entry->assets.end()) return;
            auto destination =
                OriginalFilePlacement::placeInside(entry->localDirectory(participants().roots()), asset->second.fileName);
            if (!destination) return;
            std::error_code error;
            if (fs::exists(fs::symlink_status(*destination, error))) return;
            if (Status copied = OriginalFilePlacement::copyExclusively(secured.file, *destination); !copied) {
                if (copied.error().code != EEXIST)
                    log("📥 original: " + asset->second.fileName + " not saved — " + copied.error().message);
                return;
            }
            log("📥 original: " + asset->second.fileName + " received from “" + entry->displayName + "” (" +
                sizeText(payload.byteSize) + ") — saved beside the thumbnail");
        }();
        std::error_code ignored;
        fs::remove(secured.file, ignored);
    }
}

}  // namespace vt
