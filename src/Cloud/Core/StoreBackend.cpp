// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Core/StoreBackend.h"

namespace vt::cloud {

// Answers a client's requests for zones, records, changes and shares by joining a store's hooks to
// the shared rules. A request that touches the store constructs its Request before it calls a
// hook, so the lock and the lent resources outlive whatever is opened after them. It then hands
// names_ and the hook's storage object to the class that decides. Records that are read end in
// materialize, which turns a stored row into the client's form. Loading records and listing
// changes also ask lostRead before they answer, so that a broken link is not taken for missing
// data.
CloudResult<RecordID> StoreBackend::userRecordID() { return RecordID(me_); }

std::vector<ItemResult<ZoneID, RecordZone>> StoreBackend::saveZones(DatabaseScope scope, const std::vector<RecordZone>& zones) {
    Request held(*this);
    bool created = false;
    // The writer from zoneWrites is a temporary that lives until this statement ends, so it is
    // destroyed before held gives back the resources and the lock.
    return StoreRules::saveZones(scope, zones, names_, *zoneWrites(scope), created);
}

std::vector<ItemResult<ZoneID, ZoneID>> StoreBackend::deleteZones(DatabaseScope scope, const std::vector<ZoneID>& ids) {
    Request held(*this);
    bool deleted = false;
    return StoreRules::deleteZones(scope, ids, names_, *zoneWrites(scope), deleted);
}

std::vector<ItemResult<ZoneID, RecordZone>> StoreBackend::fetchZones(DatabaseScope scope, const std::vector<ZoneID>& ids) {
    Request held(*this);
    // Declared after held, so the snapshot closes first, while the lock and the store's resources
    // are still there.
    auto read = readSnapshot();
    return StoreRules::fetchEach(ids, [&](const ZoneID& zone) { return resolveZone(scope, zone, false); });
}

std::vector<ItemResult<RecordID, Record>> StoreBackend::fetchRecords(DatabaseScope scope, const std::vector<RecordID>& ids,
                                                                    const std::optional<std::vector<std::string>>& desiredKeys) {
    Request held(*this);
    auto read = readSnapshot();
    // Both steps run inside the one snapshot. An ID whose zone or record fails carries its own
    // error, and the other IDs are still answered.
    return StoreRules::fetchEach(
        ids, [&](const ZoneID& zone) { return resolveZone(scope, zone, false); },
        [&](const StoredZone& zone, const RecordID& id) { return loadRecord(zone, id.recordName, desiredKeys); });
}

ModifyResult StoreBackend::modifyRecords(DatabaseScope scope, const ModifyRequest& request) {
    Request held(*this);
    return RecordSave::modify(scope, request, names_, *recordWrites(scope));
}

CloudResult<ZoneChanges> StoreBackend::fetchZoneChanges(DatabaseScope scope, const ZoneID& zoneID, const std::optional<ChangeToken>& token) {
    return changesOfZone(scope, zoneID, token, std::nullopt);
}

CloudResult<ZoneChanges> StoreBackend::fetchZoneChangesWithKeys(DatabaseScope scope, const ZoneID& zoneID,
                                                                const std::optional<ChangeToken>& token,
                                                                const std::vector<std::string>& desiredKeys) {
    // An empty list is passed on as a list that is present, distinct from the nullopt that
    // fetchZoneChanges gives.
    return changesOfZone(scope, zoneID, token, desiredKeys);
}

CloudResult<ZoneChanges> StoreBackend::changesOfZone(DatabaseScope scope, const ZoneID& zoneID, const std::optional<ChangeToken>& token,
                                                     const std::optional<std::vector<std::string>>& desiredKeys) {
    // This rule looks at the scope alone, so it can refuse before the lock is taken.
    if (auto refused = StoreRules::changeList(scope)) return *refused;
    Request held(*this);
    auto read = readSnapshot();
    auto zone = resolveZone(scope, zoneID, false);
    if (!zone) return zone.error();
    // The token is judged against the zone just resolved, and a refused one ends the request
    // before any change is read.
    auto list = ZoneChangeList::since(token, *zone);
    if (!list) return list.error();
    // The hook returns nothing and so cannot report a failure itself; lostRead has to be asked
    // right after it.
    readZoneChanges(*zone, *list);
    // Rows that did not come would pass for the end of the zone, and its token would skip them.
    if (auto lost = lostRead()) return *lost;
    // Rows become records while the snapshot is still open, because materialize may have to fetch
    // blobs from the store.
    return list->finish([&](StoredRecord row) { return materialize(std::move(row), desiredKeys); });
}

CloudResult<DatabaseChanges> StoreBackend::fetchDatabaseChanges(DatabaseScope scope, const std::optional<ChangeToken>& token) {
    Request held(*this);
    if (auto refused = StoreRules::changeList(scope)) return *refused;
    auto list = DatabaseChangeList::since(token);
    if (!list) return list.error();
    auto read = readSnapshot();
    auto changes = readDatabaseChanges(scope, *list);
    // A list cut short by a lost read is dropped whole, together with the token the caller would
    // have continued from.
    if (auto lost = lostRead()) return *lost;
    return changes;
}

CloudResult<Record> StoreBackend::materialize(StoredRecord row, const std::optional<std::vector<std::string>>& desiredKeys) {
    std::optional<CloudError> lost;
    auto fetch = [&](const std::string& hash, std::uint64_t size) {
        auto asset = fetchAsset(hash, size);
        // A blob can fail because it is gone or because the link was lost. Only the second sets
        // lost, and the first such error is kept when several assets fail.
        if (!asset && !lost) lost = lostRead();
        return asset;
    };
    auto record = std::move(row).materialize([this](const std::string& o) { return names_.toClient(o); }, fetch, desiredKeys);
    // The lost read overrides whatever record was built. With no lost read, a blob that is gone is
    // left to the row's own materialize to deal with.
    if (lost) return *lost;
    return record;
}

CloudResult<Record> StoreBackend::loadRecord(const StoredZone& zone, const std::string& name,
                                             const std::optional<std::vector<std::string>>& desiredKeys) {
    auto row = readRecord(zone, name);
    if (!row) {
        // Asked before unknownItem is answered: otherwise a dropped connection would tell the
        // caller that an existing record does not exist.
        if (auto lost = lostRead()) return *lost;
        return CloudError(ErrorCode::unknownItem, "record " + name + " does not exist");
    }
    return materialize(std::move(*row), desiredKeys);
}

CloudResult<Share> StoreBackend::fetchShare(DatabaseScope scope, const ZoneID& zoneID) {
    Request held(*this);
    auto read = readSnapshot();
    return ShareRecords::fetch(scope, zoneID, *shareStorage());
}

CloudResult<Share> StoreBackend::saveShare(const Share& request) {
    Request held(*this);
    return ShareRecords::save(request, names_, *shareStorage());
}

CloudResult<void> StoreBackend::deleteShareOf(DatabaseScope scope, const ZoneID& zoneID) {
    Request held(*this);
    return ShareRecords::remove(scope, zoneID, *shareStorage());
}

CloudResult<ShareMetadata> StoreBackend::fetchShareMetadata(const std::string& url) {
    Request held(*this);
    auto read = readSnapshot();
    return ShareRecords::fetchMetadata(url, names_, *shareStorage());
}

CloudResult<ShareMetadata> StoreBackend::acceptShare(const std::string& url) {
    Request held(*this);
    return ShareRecords::accept(url, names_, *shareStorage());
}

// The lookups by address take no read-only snapshot: a server remembers whom the caller found.
CloudResult<UserIdentity> StoreBackend::lookUpIdentityByEmail(const std::string& email) {
    Request held(*this);
    return ShareRecords::identityByEmail(email, *shareStorage());
}

CloudResult<UserIdentity> StoreBackend::lookUpIdentityByPhoneNumber(const std::string& phoneNumber) {
    Request held(*this);
    return ShareRecords::identityByPhoneNumber(phoneNumber, *shareStorage());
}

CloudResult<UserIdentity> StoreBackend::lookUpIdentityByRecordID(const RecordID& userRecordID) {
    Request held(*this);
    // Unlike the two lookups by address, this one runs inside the snapshot, so identityByRecordID
    // must do nothing that a read-only snapshot forbids.
    auto read = readSnapshot();
    return ShareRecords::identityByRecordID(userRecordID, names_, *shareStorage());
}

}  // namespace vt::cloud
