// SPDX-License-Identifier: GPL-3.0-or-later
// The asking side: where a photo's original lives and lands, whether it can be asked for,
// asking, and pushing originals into a shared folder on the owner's own gesture.
#include "SharedFolders/Originals/OriginalExchangeService.h"

#include "SharedFolders/Originals/OriginalFilePlacement.h"
#include "SharedFolders/Originals/OriginalRecordStore.h"
#include "SharedFolders/Participant/SharedFolderParticipantService.h"
#include "Sync/Core/HostDisplayName.h"
#include "Sync/Store/SyncStore.h"
#include "VTLibraryKit/VTSchema.h"

namespace vt {

namespace fs = std::filesystem;

// Turns photo paths into exchange targets and starts the cloud work on them. Request and send both
// run as a block on the serial work queue, which resolves each photo and then spawns one task per
// photo for the slow cloud call. Resolution looks first in folders mirrored through the
// participant service, then in the sync store, which is keyed by the folder path computed here.
// That path has symlinks resolved where possible and otherwise stays the lexically normalized one,
// so it always holds a value and callers dereference it unchecked.
std::optional<std::string> OriginalExchangeService::folderPathOf(const URL& photo) const {
    std::error_code error;
    fs::path folder = photo.lexically_normal().parent_path().lexically_normal();
    const fs::path resolved = fs::weakly_canonical(folder, error);
    if (!error) folder = resolved;
    return folder.string();
}

// A lookup supplied in the context replaces the participant service entirely; its empty answer is
// final and is not retried there.
std::optional<UUID> OriginalExchangeService::mirroredAssetID(const URL& photo) const {
    if (context_.assetIDForMirroredFile) return context_.assetIDForMirroredFile(photo);
    return participants().assetIDForMirroredFile(photo);
}

std::optional<OriginalExchangeService::Target> OriginalExchangeService::resolveTarget(const URL& photo) const {
    if (!container()) return std::nullopt;
    const fs::path u = photo.lexically_normal();
    // A mirrored folder wins over the store. If the photo has no asset ID, or the entry doesn't
    // list that asset, control falls through to the store lookup below.
    if (auto entry = participants().entryContaining(u)) {
        if (auto assetID = mirroredAssetID(u)) {
            auto asset = entry->assets.find(assetID->string());
            if (asset != entry->assets.end()) {
                auto destination =
                    OriginalFilePlacement::placeInside(entry->localDirectory(participants().roots()), asset->second.fileName);
                // A refused placement ends the search instead of falling through, so a file name
                // from the entry never yields a destination that placeInside rejected.
                if (!destination) return std::nullopt;
                Target target;
                target.assetID = *assetID;
                target.fileName = asset->second.fileName;
                target.zoneID = OriginalRecordStore::normalizedZone(cloud::ZoneID(entry->zoneName, entry->ownerName));
                // Scope and isShared move together here: an entry from a device gives private
                // scope and not shared, any other gives shared scope and shared. The store branch
                // below can instead pair private scope with isShared, for a shared folder reached
                // through the private database.
                target.scope = entry->isFromDevice() ? cloud::DatabaseScope::privateScope : cloud::DatabaseScope::sharedScope;
                target.destination = *destination;
                target.isShared = !entry->isFromDevice();
                return target;
            }
        }
    }
    const auto folderPath = folderPathOf(u);
    auto folder = store().folderWithMacPath(*folderPath);
    // The result is nested, so both layers must hold a value before the folder is read; the row
    // below needs the same double check.
    if (!folder || !*folder) return std::nullopt;
    auto row = store().withOpenStore(
        [&](VTSyncStoreLite& lite) { return lite.assetAtPath(*folderPath, u.filename().string()); });
    if (!row || !*row) return std::nullopt;
    Target target;
    target.assetID = (*row)->assetID;
    // The name is the last component of the stored path, while the destination keeps the whole of
    // it: root "/photos" with "trip/a.jpg" gives the name "a.jpg" and the destination
    // "/photos/trip/a.jpg".
    target.fileName = fs::path((*row)->relativePath).filename().string();
    target.zoneID = OriginalRecordStore::normalizedZone(cloud::ZoneID((*folder)->zoneName));
    target.scope = cloud::DatabaseScope::privateScope;
    target.destination = (fs::path((*row)->rootPath) / (*row)->relativePath).lexically_normal();
    target.isShared = VTSchema::isSharedFolderZone((*folder)->zoneName);
    return target;
}

bool OriginalExchangeService::canRequestOriginal(const URL& photo) const {
    auto target = resolveTarget(photo);
    if (!target) return false;
    std::error_code error;
    // symlink_status looks at the link itself, so even a dangling link at the destination counts
    // as occupied and blocks the request.
    if (fs::exists(fs::symlink_status(target->destination, error))) return false;
    // A read-only participant's zone refuses every write, requests included.
    if (target->isShared && target->scope == cloud::DatabaseScope::sharedScope) {
        auto entry = participants().entryContaining(photo.lexically_normal());
        if (!entry || !entry->canEdit) return false;
    }
    return true;
}

// Asks only the sync store, not the participant entries, and stops at the first photo whose folder
// has a shared zone.
bool OriginalExchangeService::anyInSharedFolder(const URLs& photos) const {
    if (photos.empty() || !container()) return false;
    for (const URL& photo : photos) {
        auto folder = store().folderWithMacPath(*folderPathOf(photo));
        if (folder && *folder && VTSchema::isSharedFolderZone((*folder)->zoneName)) return true;
    }
    return false;
}

void OriginalExchangeService::requestOriginals(const URLs& photos) {
    if (photos.empty()) return;
    // The block copies the paths and holds the service weakly, so queued work neither dangles nor
    // keeps the service alive; if the service is gone, nothing is asked.
    work_->async([weak = weak_from_this(), photos] {
        auto self = weak.lock();
        if (!self) return;
        const auto device = self->deviceUUID();
        if (!device) return;
        std::string host = self->context_.hostName ? self->context_.hostName() : hostDisplayName();
        if (host.empty()) host = "a computer";
        int count = 0;
        for (const URL& photo : photos) {
            auto target = self->resolveTarget(photo);
            if (!target) {
                self->log("📥 original: " + photo.filename().string() +
                          " is not in the synced library — nothing to ask for");
                continue;
            }
            std::error_code error;
            // Checked when the block runs, since the original may have arrived after the user
            // asked.
            if (fs::exists(fs::symlink_status(target->destination, error))) {
                self->log("📥 original: " + target->fileName + " is already on this computer");
                continue;
            }
            VTOriginalRequestRecord request;
            request.assetID = target->assetID;
            request.requesterDeviceID = *device;
            request.requesterName = host;
            request.fileName = target->fileName;
            request.requestedAt = self->now();
            request.state = VTOriginalRequestState::pending;
            request.schemaVersion = 1;
            ++count;
            // The request and target are captured by value because the loop moves on before the
            // task runs. The container is fetched again inside, as it may have gone by then.
            self->spawn(platform::QoS::utility, [request, target = *target](OriginalExchangeService& service) {
                auto cloudContainer = service.container();
                if (!cloudContainer) return;
                auto database = cloudContainer->database(target.scope);
                OriginalRecordStore::saveRecord(request.makeRecord(target.zoneID), *database,
                                                "request for " + target.fileName,
                                                [&service](const std::string& line) { service.log(line); });
            });
        }
        // Counts requests handed to tasks, not ones the server accepted; the saves may still be
        // running or fail later.
        if (count > 0) self->log("📥 original: asked for " + std::to_string(count) + " photos");
    });
}

void OriginalExchangeService::sendOriginalsToSharedFolder(const URLs& photos) {
    if (photos.empty()) return;
    // Taken once at the gesture and shared with the block and its tasks, so every upload uses this
    // same container even if the service's current one changes.
    auto cloudContainer = container();
    if (!cloudContainer) return;
    work_->async([weak = weak_from_this(), photos, cloudContainer] {
        auto self = weak.lock();
        if (!self) return;
        const auto device = self->deviceUUID();
        if (!device) return;
        int count = 0;
        for (const URL& photo : photos) {
            const fs::path u = photo.lexically_normal();
            const auto folderPath = self->folderPathOf(u);
            auto folder = self->store().folderWithMacPath(*folderPath);
            // Stays empty when the folder is unknown, its zone isn't shared or the photo has no
            // row, so one test below covers all three.
            std::optional<SyncStore::AssetRow> row;
            if (folder && *folder && VTSchema::isSharedFolderZone((*folder)->zoneName)) {
                auto found = self->store().withOpenStore(
                    [&](VTSyncStoreLite& lite) { return lite.assetAtPath(*folderPath, u.filename().string()); });
                if (found && *found) row = **found;
            }
            if (!row) {
                self->log("📤 original: " + u.filename().string() + " is not in a shared folder — not sent");
                continue;
            }
            std::error_code error;
            // A missing file, or a path that isn't a regular file once links are followed, is
            // skipped without a log line and isn't counted.
            if (!fs::is_regular_file(u, error)) continue;
            ++count;
            // Dereferencing folder is sound here: row is only set after folder was found to hold a
            // value.
            const cloud::ZoneID zone((*folder)->zoneName);
            const std::string fileName = fs::path(row->relativePath).filename().string();
            self->spawn(platform::QoS::utility, [u, assetID = row->assetID, fileName, zone, cloudContainer,
                                                 uploader = *device](OriginalExchangeService& service) {
                // Goes to the private database, with the zone built from its name alone. The
                // result is not used, so the count logged below means uploads started.
                service.uploadPayload(u, assetID, fileName, zone, *cloudContainer->privateCloudDatabase(), uploader);
            });
        }
        if (count > 0)
            self->log("📤 original: " + std::to_string(count) +
                      " original(s) sent to the shared folder (the user's gesture)");
    });
}

}  // namespace vt
