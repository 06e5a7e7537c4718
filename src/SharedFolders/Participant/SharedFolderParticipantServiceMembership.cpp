// SPDX-License-Identifier: GPL-3.0-or-later
// Zone membership: which zones are shared with the user, who owns them and whether the user
// may write, recorded on the catalogue's folders; whole-zone re-reads of zones whose copies
// hold nothing yet, and the follow-up of an invitation the user just accepted.
#include "SharedFolders/Participant/SharedFolderParticipantService.h"

#include "Cloud/Client/Container.h"
#include "Cloud/Client/Database.h"
#include "SharedFolders/People/SharedFolderPeople.h"
#include "VTLibraryKit/FolderShare/VTFolderShareCore.h"
#include "VTLibraryKit/VTSchema.h"

namespace vt {

namespace {

using Participant = cloud::ShareParticipant;

// Gathers what the shared cloud database says about each zone (owner, write permission, share
// record name) and writes it onto the catalogue's folders. refreshSharedZones makes the blocking
// calls, then hands zone IDs and facts to applyZoneListing on the work queue, where catalog_ and
// resyncedZones are used. A zone without a downloaded photo is queued for rereadZone, which
// collects the zone with fetchWholeZone and passes it to applyBatch. didAcceptShare must mark its
// zone in resyncedZones before it starts a listing, since it reads the zone itself.
std::optional<std::string> ownerDisplayNameOf(const cloud::Share& share) {
    for (const auto& participant : share.participants)
        if (participant.role == Participant::Role::owner) return VTFolderShareCore::participantDisplayName(participant);
    return std::nullopt;
}

// Write access has to be shown by the share: an unknown user, a user missing from the participants
// and a permission other than readWrite all give false. The first participant with the user's
// record name decides.
bool currentUserCanEdit(const cloud::Share& share, const std::optional<std::string>& me) {
    if (!me) return false;
    for (const auto& participant : share.participants)
        if (participant.userIdentity.userRecordID && participant.userIdentity.userRecordID->recordName == *me)
            return participant.permission == Participant::Permission::readWrite;
    return false;
}

}  // namespace

void SharedFolderParticipantService::refreshSharedZones() {
    auto container = cloudContainer();
    if (!container) return;
    auto database = container->sharedCloudDatabase();
    if (!database) return;
    auto zones = database->fetchAllZonesBlocking();
    // A failed listing stops here, before anything is queued, so the permissions and owner names
    // recorded earlier stay in force.
    if (!zones) {
        log("🤝 Shared: list of zones cannot be read — " + zones.error().text());
        return;
    }
    // If the container gives no user record, this stays empty and currentUserCanEdit answers false
    // for each share read below.
    std::optional<std::string> me;
    if (auto user = container->userRecordID()) me = user->recordName;

    // The copies held now: a zone of the same name from another owner is a look-alike, and
    // neither its people nor its permission speak for the real one.
    const SharedFolderSnapshotPtr copies = snapshot();  // held: a save may replace it meanwhile
    std::map<std::string, cloud::ZoneID> held;
    // emplace keeps the zone ID of the first folder for a name; later folders of the same zone
    // name do not replace it.
    for (const auto& entry : copies->entries()) held.emplace(entry->zoneName, entry->zoneID());

    ZoneIDs zoneIDs;
    ShareFactsMap facts;
    for (const cloud::RecordZone& zone : *zones) {
        const std::string& name = zone.zoneID.zoneName;
        if (!VTSchema::isSharedFolderZone(name)) continue;
        if (auto copy = held.find(name); copy != held.end() && copy->second != zone.zoneID) {
            log("⚠️ Shared: " + name + " of " + zone.zoneID.ownerName + " ignored — the local copy belongs to " +
                copy->second.ownerName);
            continue;
        }
        // Entered before the share is fetched, so a zone whose share cannot be read is still
        // considered for a re-read. It merely has no facts, and its folders keep the permission
        // they had.
        zoneIDs.insert_or_assign(name, zone.zoneID);
        if (!zone.share) {
            // Default facts are still an entry in the map: applyZoneListing will mark the
            // permission of this zone's folders as known and copy the default canEdit. A failed
            // share fetch, by contrast, leaves no entry.
            facts[name] = ShareFacts{};
            continue;
        }
        auto share = database->fetchShareBlocking(zone.zoneID);
        if (!share) {
            log("🤝 Shared: share of " + name + " cannot be read — " + share.error().text());
            continue;
        }
        // Names first, so that the people of the zone are known before its folders show.
        if (context_.learnNames) context_.learnNames(*share, name);
        else SharedFolderPeople::shared().learnNames(*share, name);
        facts[name] = ShareFacts{ownerDisplayNameOf(*share), currentUserCanEdit(*share, me), share->recordID.recordName};
    }
    log("🤝 Shared: " + std::to_string(facts.size()) + " zones shared with us in the shared database");

    // The job holds only a weak pointer, so a service that is gone by the time the queue reaches
    // it is neither kept alive nor touched.
    std::weak_ptr<SharedFolderParticipantService> weak = weak_from_this();
    work_->async([weak, zoneIDs = std::move(zoneIDs), facts = std::move(facts)] {
        if (auto self = weak.lock()) self->applyZoneListing(zoneIDs, facts);
    });
}

// Works in three passes over one listing: queue re-reads, record owner names, then set the
// permissions. The catalogue is loaded first because each pass looks through catalog_.folders.
void SharedFolderParticipantService::applyZoneListing(const ZoneIDs& zoneIDs, const ShareFactsMap& facts) {
    loadCatalog();

    for (const auto& [zoneName, zoneID] : zoneIDs) {
        std::int64_t downloaded = 0;
        std::size_t folders = 0;
        for (const auto& entry : catalog_.folders) {
            if (!entry.isInZone(zoneID)) continue;
            ++folders;
            downloaded += entry.downloadedPhotoCount();
        }
        // The sum runs over all folders of the zone, so one photo in one folder is enough to skip
        // the re-read. A zone with no folders and a zone with three empty folders both go on.
        if (downloaded > 0) continue;
        // insert tells whether the name is new, so a zone that still has no photo at the next
        // listing is not queued again while its name stays in the set.
        if (!resyncedZones.insert(zoneName).second) continue;
        const std::string reason = folders == 0 ? "zone never seen in the catalogue"
                                                : std::to_string(folders) + " folders in the catalogue, no photo made yet";
        // The zone ID is copied into the closure because the loop variable refers to the listing's
        // map, which may be gone when the background job runs.
        runInBackground([zoneID = zoneID, reason](SharedFolderParticipantService& self) { self.rereadZone(zoneID, reason); });
    }

    // Facts without an owner name are passed over, so a name learned earlier is not wiped.
    for (const auto& [zoneName, fact] : facts)
        if (auto zone = zoneIDs.find(zoneName); fact.ownerName && zone != zoneIDs.end())
            recordOwnerName(*fact.ownerName, zone->second);

    bool changed = false;
    if (!facts.empty()) {
        for (auto& entry : catalog_.folders) {
            auto fact = facts.find(entry.zoneName);
            if (fact == facts.end()) continue;
            // The look-alike check in refreshSharedZones used an earlier snapshot, so the full
            // zone ID is compared again with the folders as they are now.
            if (auto zone = zoneIDs.find(entry.zoneName); zone != zoneIDs.end() && !entry.isInZone(zone->second)) continue;
            const bool couldEdit = entry.canEdit;
            const std::optional<std::string> previousOwner = entry.ownerDisplayName;
            entry.canEdit = fact->second.canEdit;
            entry.permissionKnown = true;
            // A missing name leaves the old one on the folder, whereas canEdit above is
            // overwritten in either case.
            if (fact->second.ownerName) entry.ownerDisplayName = fact->second.ownerName;
            entry.shareRecordName = fact->second.shareRecordName;
            if (entry.canEdit == couldEdit && entry.ownerDisplayName == previousOwner) continue;
            changed = true;
            log("🤝 Shared: “" + entry.displayName + "”" +
                (fact->second.ownerName ? " — from " + *fact->second.ownerName : " — from someone unknown (the cloud store gives no name)") +
                " — permission " + (entry.canEdit ? "read and write" : "READ ONLY"));
            writeFolderNote(entry);
        }
    }
    if (!changed) return;
    saveCatalog();
    publishReadOnlyRoots();
    notifySharedFoldersChanged();
}

// Changes catalog_ in memory only and does not save it. The name also goes into ownerNames, so it
// is kept even when the zone has no folder in the catalogue yet.
void SharedFolderParticipantService::recordOwnerName(const std::string& ownerName, const cloud::ZoneID& zoneID) {
    const std::string& zoneName = zoneID.zoneName;
    // The names are kept by zone name: a look-alike zone's owner never names the real one.
    for (const auto& entry : catalog_.folders)
        if (entry.zoneName == zoneName && !entry.isInZone(zoneID)) return;
    std::map<std::string, std::string> names = catalog_.ownerNames.value_or(std::map<std::string, std::string>{});
    if (auto known = names.find(zoneName); known != names.end() && known->second == ownerName) return;
    names[zoneName] = ownerName;
    catalog_.ownerNames = std::move(names);
    for (auto& entry : catalog_.folders)
        if (entry.zoneName == zoneName) entry.ownerDisplayName = ownerName;
}

// Blocks while it fetches, so the callers here start it through runInBackground. An error on one
// page ends it before applyBatch, which means a partly read zone is never applied.
void SharedFolderParticipantService::rereadZone(const cloud::ZoneID& zoneID, const std::string& reason) {
    const std::string& zoneName = zoneID.zoneName;
    auto container = cloudContainer();
    auto database = container ? container->sharedCloudDatabase() : nullptr;
    if (!database) {
        log("🤝 Shared: " + zoneName + " not read again — no cloud store container (entitlement missing?)");
        return;
    }
    log("🤝 Shared: reading " + zoneName + " again from the start — " + reason);
    auto batch = fetchWholeZone(zoneID, *database);
    if (!batch) {
        log("⚠️ Shared: " + zoneName + " not read again — " + batch.error().text());
        return;
    }
    std::size_t withThumb = 0;
    for (const auto& asset : batch->assets)
        if (asset.thumb) ++withThumb;
    log("🤝 Shared: " + zoneName + " — from the server " + std::to_string(batch->folders.size()) + " folders, " +
        std::to_string(batch->assets.size()) + " photos (" + std::to_string(withThumb) + " with a thumbnail), " +
        std::to_string(batch->proxies.size()) + " proxies, " + std::to_string(batch->histories.size()) + " histories");
    applyBatch(std::move(*batch));
}

// Follows the zone's change pages until moreComing is false and merges the changed records in the
// order received. With three pages the fetches use no token, the token of page one and the token
// of page two. A failing page returns its error and drops what was collected.
Result<IncomingBatch, cloud::CloudError> SharedFolderParticipantService::fetchWholeZone(const cloud::ZoneID& zoneID,
                                                                                        const cloud::Database& database) {
    IncomingBatch collected;
    std::optional<cloud::ChangeToken> token;  // none: from the beginning of the zone
    while (true) {
        auto page = database.fetchZoneChangesBlocking(zoneID, token);
        if (!page) return page.error();
        // Each record on its own, as a fetch delivers them: one that does not decode is
        // left out without taking the others with it.
        for (const cloud::Record& record : page->changed) {
            IncomingBatch one = collectBatch({record});
            for (auto& folder : one.folders) collected.folders.push_back(std::move(folder));
            for (auto& asset : one.assets) collected.assets.push_back(std::move(asset));
            for (auto& proxy : one.proxies) collected.proxies.push_back(std::move(proxy));
            for (auto& history : one.histories) collected.histories.push_back(std::move(history));
            collected.zoneNames.insert(one.zoneNames.begin(), one.zoneNames.end());
        }
        if (!page->moreComing) break;
        // Without moving the token on, the next fetch would ask for the same page again and the
        // loop would not end.
        token = page->token;
    }
    return collected;
}

void SharedFolderParticipantService::didAcceptShare(const cloud::ZoneID& zoneID,
                                                    const std::optional<std::string>& ownerName) {
    std::weak_ptr<SharedFolderParticipantService> weak = weak_from_this();
    const std::string zoneName = zoneID.zoneName;
    // An absent or empty name skips this job, so a blank never replaces a known owner.
    if (ownerName && !ownerName->empty()) {
        work_->async([weak, zoneID, zoneName, owner = *ownerName] {
            auto self = weak.lock();
            if (!self) return;
            self->loadCatalog();
            self->recordOwnerName(owner, zoneID);
            // Comes after recordOwnerName so that the notes are written from the updated entries.
            for (const auto& entry : self->catalog_.folders)
                if (entry.isInZone(zoneID)) self->writeFolderNote(entry);
            self->saveCatalog();
            self->notifySharedFoldersChanged();
            self->log("🤝 Shared: " + zoneName + " is shared by " + owner);
        });
    }
    // Before the listing below can queue its application, so the listing does not schedule
    // a second re-read of this zone.
    work_->async([weak, zoneName] {
        auto self = weak.lock();
        if (!self) return;
        self->loadCatalog();
        self->resyncedZones.insert(zoneName);
    });
    // One background job does both steps in turn. The zone is read directly, without the test for
    // downloaded photos that applyZoneListing makes, so a zone that already holds some is read
    // too.
    runInBackground([zoneID](SharedFolderParticipantService& self) {
        self.rereadSharedZones();
        self.rereadZone(zoneID, "invitation just accepted");
    });
}

}  // namespace vt
