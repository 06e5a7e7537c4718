// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a folder's sharing state, and mending a shared mark whose share or zone is gone.
#include "Cloud/Client/Database.h"
#include "SharedFolders/Owner/FolderShareService.h"
#include "Sync/Store/SyncStore.h"
#include "Utils/CloudKit/CloudKitEnvironment.h"
#include "VTLibraryKit/VTSchema.h"

namespace vt {

namespace Core = VTFolderShareCore;

// Reads what the sharing panel of a folder needs and brings the local mark in line with the cloud.
// shareStateBlocking fills the state from the stored folder row, then asks loadOrRepairShare for
// the zone's share. That method returns the share, makes a missing one, or has clearSharedMark
// move the folders back to the library zone when the zone itself is gone. Since
// existingShareBlocking uses it too, simply asking for a share can create one or take the mark
// off.
FolderShareResult<VTFolderShareState> FolderShareService::shareStateBlocking(const URL& folder) {
    auto row = folderRow(folder);
    if (!row) return FolderShareFailure(FolderShareError::notEnrolled(folderDisplayName(folder)));
    VTFolderShareState state;
    state.folderID = row->folderID;
    state.displayName = folderDisplayName(row->macPath);
    state.zoneName = row->zoneName;
    auto db = database();
    // A folder outside a shared zone, or a device without a database, gets the local fields alone;
    // the cloud is not asked.
    if (!VTSchema::isSharedFolderZone(row->zoneName) || !db) return state;

    auto share = loadOrRepairShare(*row, *db);
    // A failed read is logged and not returned, so the caller still gets the folder's name and
    // zone.
    if (!share) {
        log("⚠️ 🤝 SHARE: state of \u201c" + state.displayName + "\u201d cannot be read \u2014 " + describe(share.error()));
        return state;
    }
    if (!*share) return state;
    state.isShared = true;
    if (!(*share)->url.empty()) state.url = (*share)->url;
    for (const auto& participant : (*share)->participants) state.participants.emplace_back(participant);
    if (context_.learnNames) context_.learnNames(**share, row->zoneName);
    return state;
}

// There are three outcomes: a share, an empty optional for "not shared", and a failure. Callers
// must test the result and then the optional inside it.
FolderShareResult<std::optional<cloud::Share>> FolderShareService::loadOrRepairShare(const FolderRow& row,
                                                                                     const cloud::Database& database) {
    const cloud::ZoneID zone = Core::zoneID(row.zoneName);
    auto fetched = Core::fetchZoneShareBlocking(zone, database);
    if (!fetched) return toFolderShareFailure(fetched.error());
    if (*fetched) return std::move(*fetched);

    // Only the shared folder itself is repaired; a subfolder just reads as not shared.
    auto owner = VTSchema::folderIDFromSharedZoneName(row.zoneName);
    if (!owner || *owner != row.folderID) return std::optional<cloud::Share>();

    const std::string name = folderDisplayName(row.macPath);
    // A missing share alone does not tell an empty zone from a vanished one. A failed check
    // returns here, so a cloud error cannot lead to the mark being taken off.
    auto present = zoneIsThere(zone, database);
    if (!present) return toFolderShareFailure(present.error());
    if (*present) {
        log("🤝 SHARE: the zone " + row.zoneName + " of \u201c" + name + "\u201d exists but has no " +
            "share \u2014 making it now");
        auto created = Core::createZoneShareBlocking(zone, name, database);
        if (created) {
            log("🤝 SHARE: sharing of \u201c" + name + "\u201d repaired \u2014 " + linkText(*created));
            onMainAndWait(context_.refreshBadges);
            return std::optional<cloud::Share>(std::move(*created));
        }
        // This one error keeps its own kind for the caller; the others are folded into
        // repairFailed with their description.
        if (const auto* core = std::get_if<VTFolderShareCoreError>(&created.error());
            core && *core == VTFolderShareCoreError::shareWithoutURL)
            return FolderShareFailure(FolderShareError::shareWithoutURL());
        const std::string description = describe(created.error());
        log("⚠️ 🤝 SHARE: \u201c" + name + "\u201d not repaired \u2014 " + description);
        return FolderShareFailure(FolderShareError::repairFailed(description));
    }
    log("⚠️ 🤝 SHARE: \u201c" + name + "\u201d is marked shared but the zone " + row.zoneName + " " +
        "does not exist in the cloud store \u2014 the mark is taken off");
    clearSharedMark(row);
    return std::optional<cloud::Share>();
}

void FolderShareService::clearSharedMark(const FolderRow& row) {
    auto store = context_.store;
    // The rows are listed by the old zone name before any of them is rewritten. Done the other way
    // round, the folders already moved would drop out of the list.
    if (auto rows = store->foldersInZone(row.zoneName)) {
        std::vector<UUID> assetIDs;
        for (const auto& r : *rows) {
            recordFolderZone(r.folderID, VTSchema::libraryZoneName);
            if (auto assets = store->assetsInFolder(r.folderID))
                for (const auto& asset : *assets) assetIDs.push_back(asset.assetID);
        }
        forgetChangeTags(std::move(assetIDs));
    }
    // The engine callback comes after the zones are rewritten and the change tags forgotten. Both
    // callbacks run even when the folders could not be listed.
    onMainAndWait(context_.startEngine);
    onMainAndWait(context_.refreshBadges);
}

}  // namespace vt
