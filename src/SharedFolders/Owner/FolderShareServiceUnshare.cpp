// SPDX-License-Identifier: GPL-3.0-or-later
// Withdrawing a share, handing out the existing share, and the participants' permissions.
#include "Cloud/Client/Database.h"
#include "SharedFolders/Owner/FolderShareService.h"
#include "Sync/Store/SyncStore.h"
#include "VTLibraryKit/SyncState/VTFolderTree.h"
#include "VTLibraryKit/VTSchema.h"

namespace vt {

namespace Core = VTFolderShareCore;

// Takes folders out of a share, hands out a folder's existing share and edits its participants.
// unshareBlocking checks the folder, takes the lock of its zone and leaves the work to
// unshareLocked, which deletes the share, moves the folders to the library zone and then deletes
// the shared zone. The participant methods start from existingShareBlocking, which turns a missing
// share into a notShared failure, and pass the share on to the core functions.
FolderShareResult<void> FolderShareService::unshareBlocking(const URL& folder, const Progress& progress) {
    auto db = database();
    if (!db) return FolderShareFailure(FolderShareError::syncUnavailable());
    auto row = folderRow(folder);
    if (!row) return FolderShareFailure(FolderShareError::notEnrolled(folderDisplayName(folder)));
    if (!VTSchema::isSharedFolderZone(row->zoneName)) return FolderShareFailure(FolderShareError::notShared());
    // The guard stays alive until unshareLocked has returned, so another move that locks the same
    // zone name waits for the whole run.
    auto guard = zoneLocks_.lock(row->zoneName);
    return unshareLocked(folder, *db, progress);
}

// The caller must hold the lock of the folder's zone.
FolderShareResult<void> FolderShareService::unshareLocked(const URL& folder, const cloud::Database& database,
                                                          const Progress& progress) {
    // The row is read again because the wait for the lock may have been long: an unshare that
    // finished meanwhile has moved the folder, and this run then ends with notShared or
    // notEnrolled.
    auto found = folderRow(folder);
    if (!found) return FolderShareFailure(FolderShareError::notEnrolled(folderDisplayName(folder)));
    const FolderRow row = *found;
    if (!VTSchema::isSharedFolderZone(row.zoneName)) return FolderShareFailure(FolderShareError::notShared());

    const std::string name = folderDisplayName(row.macPath);
    const cloud::ZoneID shared = Core::zoneID(row.zoneName);
    const cloud::ZoneID library = Core::zoneID(VTSchema::libraryZoneName);

    // The zone is the unit: every folder in it goes back, shallowest first, the named one last.
    std::vector<FolderRow> rows;
    if (auto inZone = context_.store->foldersInZone(row.zoneName))
        for (auto& r : *inZone)
            if (r.folderID != row.folderID) rows.push_back(std::move(r));
    rows = VTFolderTree::sortedRows(std::move(rows));
    rows.push_back(row);

    log("🤝 SHARE: stopping the sharing of \u201c" + name + "\u201d (" + std::to_string(rows.size()) + " folders)");
    // From here on each way out must call endMigrationLater: the failures do so through fail, the
    // success at the end. The earlier returns need no such call, as nothing was announced yet.
    announceMigration({shared, library, Core::proxyZoneID(library)});

    // Wraps the failure of any later step in migrationFailed, after ending the migration and
    // logging the reason.
    auto fail = [&](const VTFolderShareFailure& failure) -> FolderShareResult<void> {
        endMigrationLater();
        const std::string description = describe(failure);
        log("⚠️ SHARE: \u201c" + name + "\u201d not brought back \u2014 " + description);
        return FolderShareFailure(FolderShareError::migrationFailed(description));
    };

    auto share = Core::fetchZoneShareBlocking(shared, database);
    if (!share) return fail(share.error());
    // A zone without a share is no error. An unshare that stopped after this step can therefore be
    // repeated and goes straight on to the move.
    if (*share)
        if (auto deleted = Core::deleteShareBlocking(**share, database); !deleted) return fail(deleted.error());
    // The move must succeed before the zone is deleted, since deleting a zone deletes the records
    // in it. A failed move returns with the zone still in place.
    if (auto moved = moveFolders(rows, shared, library, database, progress); !moved) return fail(moved.error());
    if (auto deleted = Core::deleteZoneBlocking(shared, database); !deleted) return fail(deleted.error());

    log("🤝 SHARE: \u201c" + name + "\u201d is in the personal library only again");
    endMigrationLater();
    return {};
}

// Unlike shareStateBlocking, this passes a failed read on to the caller. A folder that is not
// enrolled is reported as notShared as well.
FolderShareResult<cloud::Share> FolderShareService::existingShareBlocking(const URL& folder) {
    auto db = database();
    if (!db) return FolderShareFailure(FolderShareError::syncUnavailable());
    auto row = folderRow(folder);
    if (!row || !VTSchema::isSharedFolderZone(row->zoneName)) return FolderShareFailure(FolderShareError::notShared());
    auto share = loadOrRepairShare(*row, *db);
    if (!share) return share.error();
    if (!*share) return FolderShareFailure(FolderShareError::notShared());
    return std::move(**share);
}

FolderShareResult<void> FolderShareService::setPermissionBlocking(std::int64_t permission,
                                                                  const std::string& participantID, const URL& folder) {
    auto db = database();
    if (!db) return FolderShareFailure(FolderShareError::syncUnavailable());
    auto share = existingShareBlocking(folder);
    if (!share) return share.error();
    // The result has two layers: a failure, or an optional name. Without a name the call still
    // succeeds and just logs nothing.
    auto name = Core::setPermissionBlocking(permission, participantID, *share, *db);
    if (!name) return toFolderShareFailure(name.error());
    if (*name) {
        const bool canEdit = permission == static_cast<std::int64_t>(cloud::ShareParticipant::Permission::readWrite);
        log("🤝 SHARE: " + **name + " now " + (canEdit ? "can edit" : "can only view"));
    }
    return {};
}

FolderShareResult<void> FolderShareService::removeParticipantBlocking(const std::string& participantID,
                                                                      const URL& folder) {
    auto db = database();
    if (!db) return FolderShareFailure(FolderShareError::syncUnavailable());
    auto share = existingShareBlocking(folder);
    if (!share) return share.error();
    // Read in the same way as the result in setPermissionBlocking: only a returned name is logged,
    // and its absence is no failure.
    auto name = Core::removeParticipantBlocking(participantID, *share, *db);
    if (!name) return toFolderShareFailure(name.error());
    if (*name) log("🤝 SHARE: " + **name + " no longer has access");
    return {};
}

}  // namespace vt
