// SPDX-License-Identifier: GPL-3.0-or-later
// The user's edit of a local copy's sidecar goes back into the owner's photo record, unless
// the owner's text is newer: then the owner's text wins here and the user's is set aside.
#include "SharedFolders/Participant/SharedFolderParticipantService.h"

#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Metadata/Sidecar/XMPWriter.h"
#include "Platform/Files/FileUtil.h"
#include "SharedFolders/Activity/SharedFolderActivity.h"
#include "SharedFolders/Catalog/EntitledCloudContainer.h"
#include "SharedFolders/PushBack/PushedSidecarFields.h"
#include "Sync/Store/SyncStore.h"
#include "VTLibraryKit/VTAssetID.h"
#include "VTLibraryKit/VTSchema.h"
#include "VTLibraryKit/VTXMPDocument.h"

namespace vt {

namespace fs = std::filesystem;

namespace {

// A push meets a record that changed under it at most this many times before it gives up
// until the next note.
constexpr int maxSidecarSaveAttempts = 3;

std::string shortID(const UUID& assetID) { return assetID.string().substr(0, 8); }

// Missing and empty text both count as no text, in which case pushSidecar saves the user's without
// weighing the two.
std::optional<std::string> ownerText(const cloud::Record& record) {
    const std::string* text = record.get<std::string>(VTSchema::AssetField::xmpContent);
    if (!text || text->empty()) return std::nullopt;
    return *text;
}

// The photo's sidecar beside its preview: the existing one, else the name the writer would use.
fs::path sidecarOf(const fs::path& preview) {
    XMPSidecarManager lookup;
    if (auto found = lookup.sidecarURL(preview)) return *found;
    return XMPWriter::sidecarURLForWriting(preview);
}

}  // namespace

// Maps a changed image to its catalogue entry by folder and file stem, then leaves the decision to
// pushCurrentSidecar. An image that belongs to no local copy is ignored.
void SharedFolderParticipantService::handleSidecarChange(const URL& image) {
    loadCatalog();
    const std::string stem = image.stem().string();
    auto located = locateMirroredAsset(stem, image.parent_path());
    if (!located) return;
    auto assetID = UUID::parse(located->second);
    if (!assetID) return;
    pushCurrentSidecar(located->first, located->second, *assetID);
}

// Gives the folder's index and the asset's key. Stems are compared, so an asset stored as
// "IMG_1.heic" is found for "IMG_1" whatever the extension.
std::optional<std::pair<std::size_t, std::string>> SharedFolderParticipantService::locateMirroredAsset(
    const std::string& stem, const URL& directory) const {
    // Both sides are standardized, so two spellings of one path compare equal.
    const fs::path wanted = platform::standardizedPath(directory);
    for (std::size_t i = 0; i < catalog_.folders.size(); ++i) {
        const SharedFolderEntry& entry = catalog_.folders[i];
        if (platform::standardizedPath(entry.localDirectory(context_.roots)) != wanted) continue;
        for (const auto& [key, asset] : entry.assets)
            if (fs::path(asset.localName).stem().string() == stem) return std::make_pair(i, key);
        // The first folder with this directory decides; later entries are not searched.
        return std::nullopt;
    }
    return std::nullopt;
}

// Sends the sidecar as it is on disk now. Called for a fresh change and again by endSidecarPush,
// so it decides from the current file and not from what the note was about. The key must exist in
// the folder, since at() throws otherwise; callers pass one they have just located.
void SharedFolderParticipantService::pushCurrentSidecar(std::size_t folderIndex, const std::string& assetKey,
                                                        const UUID& assetID) {
    const SharedFolderEntry& entry = catalog_.folders[folderIndex];
    const SharedFolderAssetEntry& asset = entry.assets.at(assetKey);
    auto preview = previewURL(entry, asset);
    if (!preview) return;
    auto document = VTXMPDocument::load(sidecarOf(*preview));
    if (!document) return;
    // The stored digest marks the text both sides last agreed on, so a note that brought no new
    // text ends here. Coming before the permission check, it also keeps an unchanged file from
    // being reported as refused.
    if (document->digest() == asset.xmpDigest) return;

    if (!entry.canEdit) {
        log("🤝 Shared: “" + asset.fileName + "” changed but the share is READ ONLY — " +
            "not sent up (and the edit should not have got through: see XMPWriteGuard)");
        recordRefusedWrite(assetID);
        return;
    }
    // One push per photo at a time, while different photos may go up side by side. The mark stays
    // until endSidecarPush.
    if (!uploading.insert(assetID).second) {
        // Read again when the running push ends, so the text it did not carry still goes up.
        sidecarNotedDuringPush_.insert(assetID);
        return;
    }

    // Zone and origin are copied because entry and asset refer into the catalogue, which may
    // change during the push.
    const cloud::ZoneID zone(entry.zoneName, entry.ownerName);
    const bool fromDevice = entry.isFromDevice();
    platform::DispatchGroup group = pushes_;
    // Left only after endSidecarPush, so a follow-up push has joined the group before this one
    // leaves it.
    group.enter();
    std::weak_ptr<SharedFolderParticipantService> weak = weak_from_this();
    platform::DispatchQueue::global(platform::QoS::defaultQoS)
        ->async([weak, group, assetID, text = std::move(document->xml), zone, fromDevice]() mutable {
            auto self = weak.lock();
            if (!self) return group.leave();
            self->pushSidecar(assetID, text, zone, fromDevice);
            self->work_->async([weak, group, assetID]() mutable {
                if (auto service = weak.lock()) service->endSidecarPush(assetID);
                group.leave();
            });
        });
}

void SharedFolderParticipantService::endSidecarPush(const UUID& assetID) {
    // Cleared before the next push is tried, or that push would merely be noted again. The asset
    // is located afresh because its folder may have moved in the catalogue or gone meanwhile.
    uploading.erase(assetID);
    if (!sidecarNotedDuringPush_.erase(assetID)) return;
    auto located = locateAsset(assetID);
    if (located) pushCurrentSidecar(located->first, located->second, assetID);
}

// Puts a refused edit in the activity list, both when the catalogue says read only and when the
// cloud store turns the save down.
void SharedFolderParticipantService::recordRefusedWrite(const UUID& assetID) {
    auto located = locateAsset(assetID);
    if (!located) return;
    const SharedFolderEntry& entry = catalog_.folders[located->first];
    const SharedFolderAssetEntry& asset = entry.assets.at(located->second);
    auto event = SharedFolderActivity::Event::make(SharedFolderActivity::Kind::refused, asset.fileName, std::nullopt,
                                                   entry.displayName, previewURL(entry, asset), false);
    event.date = now();
    SharedFolderActivity::post(std::move(event));
}

// Weighs the user's text against the owner's current one and ends in one of four ways: the texts
// agree, the owner's wins, the user's is saved, or the failure is logged. Only a record changed by
// another writer leads to another round. Blocks on the network, so it runs off the work queue and
// sends settling and refusals back to it.
void SharedFolderParticipantService::pushSidecar(const UUID& assetID, const std::string& localText,
                                                 const cloud::ZoneID& zone, bool fromDevice) {
    auto database = sharedFolderDatabase(cloudContainer(), fromDevice);
    if (!database) return;
    const std::string shortName = shortID(assetID);
    const cloud::RecordID recordID(VTAssetID::assetRecordName(assetID), zone);
    const VTXMPDocument local(localText);
    const std::string digest = local.digest();
    std::weak_ptr<SharedFolderParticipantService> weak = weak_from_this();

    std::optional<std::string> deviceID;
    if (context_.store)
        if (auto device = context_.store->deviceUUID()) deviceID = device->string();

    // Turns an empty answer into an error, so the loop has just a record or a failure to deal
    // with.
    auto fetch = [&]() -> cloud::CloudResult<cloud::Record> {
        auto results = database->fetchRecordsBlocking({recordID});
        if (results.empty()) return cloud::CloudError(cloud::ErrorCode::internalError, "no answer for " + recordID.recordName);
        return std::move(results.front().result);
    };

    cloud::CloudResult<cloud::Record> current = fetch();
    std::optional<cloud::CloudError> lastConflict;
    for (int attempt = 0; attempt < maxSidecarSaveAttempts; ++attempt) {
        std::optional<cloud::CloudError> failure;
        if (!current) {
            // A failed fetch goes through the same checks as a failed save. A record that cannot
            // be read is not created here.
            failure = current.error();
        } else {
            cloud::Record record = *current;
            if (auto owner = ownerText(record)) {
                switch (VTXMPDocument::resolve(local, VTXMPDocument(*owner))) {
                    case VTXMPDocument::Resolution::identical: {
                        std::optional<std::string> tag;
                        if (!record.recordChangeTag().empty()) tag = record.recordChangeTag();
                        // Nothing is uploaded when the texts agree; the digest and the record's
                        // tag are noted as synced, with an empty tag passed as none.
                        recordSyncedSidecar(assetID, digest, tag);
                        return;
                    }
                    case VTXMPDocument::Resolution::takeRemote:
                        log("🤝 Shared: " + shortName + " — the owner's version is newer, " +
                            "theirs is kept and mine set aside");
                        // Settling reads and changes the catalogue, so it goes to the work queue.
                        // It is queued before the task that calls endSidecarPush, which can then
                        // pick up a note that settleOwnerWon adds.
                        work_->async([weak, assetID, localText, owner = *owner, record] {
                            if (auto self = weak.lock()) self->settleOwnerWon(assetID, localText, owner, record);
                        });
                        return;
                    case VTXMPDocument::Resolution::keepLocal:
                        break;
                }
            }
            // Written into a copy of the fetched record, so its change tag and the fields not set
            // here go back with it, and the server can tell when another writer was faster.
            PushedSidecarFields::write(record, localText, deviceID);
            cloud::ModifyRequest request;
            request.recordsToSave = {record};
            auto saved = database->modifyRecordsBlocking(request);
            if (!saved.saveResults.empty() && saved.saveResults.front().result) {
                const std::string& tag = saved.saveResults.front().result->recordChangeTag();
                recordSyncedSidecar(assetID, digest, tag.empty() ? std::nullopt : std::optional<std::string>(tag));
                if (fromDevice)
                    log("📱 From device: XMP edit of " + shortName + " sent back to the device (digest " +
                        digest.substr(0, 12) + ")");
                else
                    log("🤝 Shared: XMP edit of " + shortName + " sent to the owner (digest " + digest.substr(0, 12) +
                        ")");
                return;
            }
            // Falls back from the record's own error to the request's, then to an internal error,
            // so failure is set for the checks below.
            failure = !saved.saveResults.empty() ? saved.saveResults.front().result.error()
                                                 : saved.error.value_or(cloud::CloudError(cloud::ErrorCode::internalError));
        }

        if (failure->is(cloud::ErrorCode::serverRecordChanged)) {
            // Decided again against the record as it is now: the owner's newer text is set
            // aside as usual, an older or equal one is overwritten on the new change tag.
            log("🤝 Shared: " + shortName + " — the record changed underneath, trying again");
            lastConflict = failure;
            // The conflict may carry the server's copy, which spares a fetch.
            if (failure->serverRecord) current = cloud::Record(*failure->serverRecord);
            else current = fetch();
            continue;
        }
        if (failure->is(cloud::ErrorCode::permissionFailure)) {
            log("🤝 Shared: " + shortName + " — the cloud store refused the write " +
                "(read-only permission). Reading the permissions again.");
            // recordRefusedWrite reads the catalogue, so it runs on the work queue.
            work_->async([weak, assetID] {
                if (auto self = weak.lock()) self->recordRefusedWrite(assetID);
            });
            // The push started because canEdit was set, so the catalogue's idea of the permission
            // differs from the store's.
            rereadSharedZones();
            return;
        }
        // Not retried here. The catalogue's digest was not updated, so the next note still finds
        // the text different and sends it.
        log("🤝 Shared: edit of " + shortName + " not sent — " + failure->shownText());
        return;
    }
    // Reached only when each attempt met a conflict, as the other outcomes return, so lastConflict
    // is set.
    log("🤝 Shared: edit of " + shortName + " not sent — " + lastConflict->shownText());
}

// Finishes a push that the owner's text won. Time has passed since that decision, so the asset is
// located again and the file on disk is read again; if the photo is gone, nothing is written. Text
// that still equals the pushed one has been weighed already, and only a different one is compared
// with the owner's.
void SharedFolderParticipantService::settleOwnerWon(const UUID& assetID, const std::string& pushedText,
                                                    const std::string& ownerText, const cloud::Record& ownerRecord) {
    auto located = locateAsset(assetID);
    if (!located) return;
    const SharedFolderEntry& entry = catalog_.folders[located->first];
    auto preview = previewURL(entry, entry.assets.at(located->second));
    if (!preview) return;
    // Held across reading the sidecar and writing the owner's text, so an edit saved now
    // waits and is not overwritten unseen.
    XMPWriter::SidecarEditLock lock(XMPWriter::sidecarURLForWriting(*preview));
    std::string localText = pushedText;
    if (auto current = VTXMPDocument::load(sidecarOf(*preview)); current && current->xml != pushedText) {
        // The user edited again while the push ran: that text is the one to weigh.
        switch (VTXMPDocument::resolve(*current, VTXMPDocument(ownerText))) {
            case VTXMPDocument::Resolution::identical: {
                SharedFolderAssetEntry& asset = catalog_.folders[located->first].assets.at(located->second);
                // The new edit matches the owner's text, so no file is written; storing digest and
                // tag stops the next note from sending it.
                asset.xmpDigest = current->digest();
                asset.changeTag = ownerRecord.recordChangeTag().empty()
                                      ? std::nullopt
                                      : std::optional<std::string>(ownerRecord.recordChangeTag());
                saveCatalog();
                return;
            }
            case VTXMPDocument::Resolution::keepLocal:
                // The newer edit beats the owner's text, so the file is left alone and the note
                // makes endSidecarPush send it.
                sidecarNotedDuringPush_.insert(assetID);
                return;
            case VTXMPDocument::Resolution::takeRemote:
                // The newer edit loses as well, so it takes the place of the pushed text as the
                // user's version handed on below.
                localText = std::move(current->xml);
                break;
        }
    }
    // Still under the edit lock taken above.
    yieldToOwner(assetID, localText, ownerText, ownerRecord);
}

// The first sync lets notes already queued start their pushes and enter the group, the wait covers
// those pushes and their follow-ups, and the last sync lets the task that left the group finish.
// Not for use on the work queue itself, which the pushes need in order to leave the group.
void SharedFolderParticipantService::waitForPushes() {
    work_->sync([] {});
    platform::DispatchGroup group = pushes_;
    group.wait();
    work_->sync([] {});
}

}  // namespace vt
