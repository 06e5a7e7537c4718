// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Core/StoreRules.h"

#include "Cloud/Values/NameValidation.h"

namespace vt::cloud {

// Decides which zones, records and shares a caller may reach, and runs the batches that fetch,
// save or delete zones. The refusing rules return an error, or nullopt to let the request go on,
// and keep no state. resolveZone turns a client's zone ID into a stored row, and the fetchEach
// overloads receive such a lookup as a callback. saveZones and deleteZones drive a ZoneWrites in a
// fixed order: begin, then a rule check and the writes for each item, then commit. A refused item
// fails alone, while a failed begin or commit fails the whole list.
CloudResult<StoredZone> StoreRules::resolveZone(ZoneStorage& storage, const StoredNames& names, DatabaseScope scope,
                                                const ZoneID& id, bool forWriting) {
    // Both names are checked before the storage is asked, so findZone gets no invalid name.
    if (!isValidName(id.zoneName) || !isValidName(id.ownerName))
        return CloudError(ErrorCode::invalidArguments, "invalid name: " + id.zoneName);
    std::string owner = names.toStored(id.ownerName);
    // The private value also serves the shared scope, because a shared zone is stored as its
    // owner's private zone.
    int storedScope = StoredNames::storedPrivate;
    switch (scope) {
    case DatabaseScope::publicScope:
        // The client names the public zone as its own default zone, so the owner is compared with
        // the caller before it is replaced. For example, defaultOwnerName becomes me() and passes,
        // and the row is then looked up under "_public" with scope 1.
        if (!id.isDefaultZone() || owner != names.me())
            return CloudError(ErrorCode::zoneNotFound, "the public database has only its default zone");
        owner = StoredNames::publicOwner;
        storedScope = StoredNames::storedPublic;
        break;
    case DatabaseScope::privateScope:
        if (owner != names.me()) return CloudError(ErrorCode::zoneNotFound, "zone " + id.zoneName + " is not in the private database");
        break;
    case DatabaseScope::sharedScope:
        // The caller's own zones are refused here even when they are shared with others; they are
        // reached through the private scope.
        if (owner == names.me()) return CloudError(ErrorCode::zoneNotFound, "zone " + id.zoneName + " is not in the shared database");
        break;
    }
    auto row = storage.findZone(storedScope, owner, id.zoneName);
    if (!row) return CloudError(ErrorCode::zoneNotFound, "zone " + id.zoneName + " does not exist");
    // findZone supplies only the id, seq and share. The clientID keeps the ID as the caller wrote
    // it, so the answer carries the same ID that was asked for.
    row->owner = owner;
    row->clientID = id;
    if (scope == DatabaseScope::sharedScope) {
        auto permission = storage.acceptedPermission(row->id, names.me());
        // Someone who has not accepted the share gets zoneNotFound, the code a missing zone gives;
        // permissionFailure is kept for participants who may read but not write.
        if (!permission) return CloudError(ErrorCode::zoneNotFound, "zone " + id.zoneName + " is not shared with this user");
        // forWriting matters only in the shared scope. In the public one, publicRecordChange
        // judges each record by its creator instead.
        if (forWriting && *permission != ShareParticipant::Permission::readWrite)
            return CloudError(ErrorCode::permissionFailure, "zone " + id.zoneName + " is read-only");
    }
    return std::move(*row);
}

std::optional<CloudError> StoreRules::zoneSave(DatabaseScope scope, const ZoneID& id, const StoredNames& names) {
    if (scope != DatabaseScope::privateScope)
        return CloudError(ErrorCode::invalidArguments, "zones can only be created in the private database");
    if (!isValidName(id.zoneName) || !isValidName(id.ownerName)) return CloudError(ErrorCode::invalidArguments, "invalid name: " + id.zoneName);
    // Compared in stored form, so the user may give either defaultOwnerName or their own record
    // name as owner.
    if (names.toStored(id.ownerName) != names.me())
        return CloudError(ErrorCode::permissionFailure, "a zone belongs to the user who creates it");
    return std::nullopt;
}

std::optional<CloudError> StoreRules::zoneDelete(DatabaseScope scope, const ZoneID& id, const StoredNames& names) {
    if (scope != DatabaseScope::privateScope)
        return CloudError(ErrorCode::invalidArguments, "zones can only be deleted in the private database");
    // Only the caller's own default zone is stopped here. Invalid names and other owners are left
    // to the resolve call in deleteZones.
    if (id.isDefaultZone() && names.toStored(id.ownerName) == names.me()) return CloudError(ErrorCode::invalidArguments, "the default zone cannot be deleted");
    return std::nullopt;
}

std::optional<CloudError> StoreRules::publicRecordChange(const std::string& creator, const StoredNames& names,
                                                         const std::string& recordName) {
    // The creator must come in stored form, since it is compared with me() without translation.
    if (creator == names.me()) return std::nullopt;
    return CloudError(ErrorCode::permissionFailure, "record " + recordName + " belongs to the user who published it");
}

std::optional<CloudError> StoreRules::publicReference(const std::optional<std::string>& targetCreator, const std::string& creator,
                                                      const std::string& recordName) {
    // The target is compared with the record's creator, not with the caller. With creator "a", a
    // target of "a" or one without a creator passes, and a target of "b" is refused.
    if (!targetCreator || *targetCreator == creator) return std::nullopt;
    return CloudError(ErrorCode::permissionFailure, "record " + recordName + " refers to a record of another user");
}

std::vector<ItemResult<RecordID, Record>> StoreRules::fetchEach(
    const std::vector<RecordID>& ids, const std::function<CloudResult<StoredZone>(const ZoneID&)>& resolve,
    const std::function<CloudResult<Record>(const StoredZone&, const RecordID&)>& load) {
    std::vector<ItemResult<RecordID, Record>> out;
    // A request of exactly the maximum still passes. Above it nothing is resolved or loaded, yet
    // each ID gets its answer, so the result stays as long as the input.
    if (ids.size() > CloudBackend::maximumItemsPerRequest) {
        for (const auto& id : ids) out.push_back({id, CloudError(ErrorCode::limitExceeded, "too many IDs in one request")});
        return out;
    }
    for (const auto& id : ids) {
        if (!isValidName(id.recordName)) {
            out.push_back({id, CloudError(ErrorCode::invalidArguments, "invalid name: " + id.recordName)});
            continue;
        }
        auto zone = resolve(id.zoneID);
        // load runs only with a resolved zone. The zone's error is wrapped so that both branches
        // have the same type.
        out.push_back({id, zone ? load(*zone, id) : CloudResult<Record>(zone.error())});
    }
    return out;
}

std::vector<ItemResult<ZoneID, RecordZone>> StoreRules::fetchEach(const std::vector<ZoneID>& ids,
                                                                  const std::function<CloudResult<StoredZone>(const ZoneID&)>& resolve) {
    std::vector<ItemResult<ZoneID, RecordZone>> out;
    for (const auto& id : ids) {
        auto row = resolve(id);
        if (!row) out.push_back({id, row.error()});
        else out.push_back({id, row->recordZone()});
    }
    return out;
}

namespace {

// Every item of a request whose commit failed answers its error.
template <class Items>
void failEach(Items& out, const CloudError& error) {
    // This replaces every result, including refusals set earlier, since no item of the request
    // took effect.
    for (auto& item : out) item.result = error;
}

}  // namespace

std::vector<ItemResult<ZoneID, RecordZone>> StoreRules::saveZones(DatabaseScope scope, const std::vector<RecordZone>& zones,
                                                                  const StoredNames& names, ZoneWrites& store, bool& changed) {
    // Cleared first, so that the early returns below report no change.
    changed = false;
    std::vector<ItemResult<ZoneID, RecordZone>> out;
    if (zones.size() > CloudBackend::maximumItemsPerRequest) {
        for (const auto& zone : zones) out.push_back({zone.zoneID, CloudError(ErrorCode::limitExceeded)});
        return out;
    }
    // Nothing is written outside the transaction: a busy store fails the whole request.
    if (auto busy = store.begin()) {
        for (const auto& zone : zones) out.push_back({zone.zoneID, *busy});
        return out;
    }
    for (const auto& zone : zones) {
        const ZoneID& id = zone.zoneID;
        // A refusal skips the item but does not end the transaction; the zones around it are still
        // committed.
        if (auto refused = zoneSave(scope, id, names)) {
            out.push_back({id, *refused});
            continue;
        }
        // Only the name is passed, because zoneSave has already made sure that the owner is the
        // caller. Saving a zone that exists is no error: create returns false, and the row found
        // by resolve is the answer. If one new zone is listed twice, the first entry creates and
        // notes it and the second only resolves it.
        const bool created = store.create(id.zoneName);
        auto row = store.resolve(id, false);
        if (created) {
            changed = true;
            if (row) store.noteChanged(row->id, false);
        }
        if (!row) out.push_back({id, row.error()});
        else out.push_back({id, row->recordZone()});
    }
    if (auto failed = store.commit()) {
        // Zones created before the failed commit do not exist, so the flag set in the loop is
        // taken back.
        changed = false;
        failEach(out, *failed);
    }
    return out;
}

std::vector<ItemResult<ZoneID, ZoneID>> StoreRules::deleteZones(DatabaseScope scope, const std::vector<ZoneID>& ids,
                                                                const StoredNames& names, ZoneWrites& store, bool& changed) {
    changed = false;
    std::vector<ItemResult<ZoneID, ZoneID>> out;
    if (auto busy = store.begin()) {
        for (const auto& id : ids) out.push_back({id, *busy});
        return out;
    }
    for (const auto& id : ids) {
        if (auto refused = zoneDelete(scope, id, names)) {
            out.push_back({id, *refused});
            continue;
        }
        // Resolved for writing, and needed for the row's id, which the change note and the removal
        // work from.
        auto row = store.resolve(id, true);
        if (!row) {
            out.push_back({id, row.error()});
            continue;
        }
        // Noted while the zone and its share are still in place, because remove ends both.
        store.noteChanged(row->id, true);
        store.remove(*row);
        changed = true;
        out.push_back({id, id});
    }
    if (auto failed = store.commit()) {
        changed = false;
        failEach(out, *failed);
    }
    return out;
}

// Called only once some item has failed: result.error is set to partialFailure without checking
// that one did.
void StoreRules::failPartly(ModifyResult& result, bool atomically) {
    CloudError partial(ErrorCode::partialFailure, "some records failed");
    // The successes must be turned into failures before the errors are collected below. If A was
    // saved and B failed, an atomic request lists both, A with batchRequestFailed and B with its
    // own error; otherwise only B is listed and A stays saved.
    if (atomically) {
        for (auto& item : result.saveResults)
            if (item.result) item.result = CloudError(ErrorCode::batchRequestFailed, "another record of the batch failed");
        for (auto& item : result.deleteResults)
            if (item.result) item.result = CloudError(ErrorCode::batchRequestFailed, "another record of the batch failed");
    }
    // Errors are keyed by the record name alone, without the zone.
    for (const auto& item : result.saveResults)
        if (!item.result) partial.partialErrors.emplace(item.key.recordName, item.result.error());
    for (const auto& item : result.deleteResults)
        if (!item.result) partial.partialErrors.emplace(item.key.recordName, item.result.error());
    result.error = partial;
}

std::optional<CloudError> StoreRules::changeList(DatabaseScope scope) {
    if (scope != DatabaseScope::publicScope) return std::nullopt;
    return CloudError(ErrorCode::invalidArguments, "the public database has no change list");
}

std::optional<CloudError> StoreRules::shares(DatabaseScope scope) {
    if (scope != DatabaseScope::publicScope) return std::nullopt;
    return CloudError(ErrorCode::invalidArguments, "the public database has no shares");
}

std::optional<CloudError> StoreRules::shareSave(const ZoneID& id, const StoredNames& names,
                                                const std::function<bool()>& callerSeesZone) {
    // The owner passes before callerSeesZone is called, so its lookup is spared in the usual case.
    if (names.toStored(id.ownerName) == names.me()) return std::nullopt;
    if (callerSeesZone()) return CloudError(ErrorCode::permissionFailure, "only the owner changes the share");
    // Code and text match what resolveZone answers for a zone that has no row, so an outsider
    // cannot tell the two apart from this error.
    return CloudError(ErrorCode::zoneNotFound, "zone " + id.zoneName + " does not exist");
}

}  // namespace vt::cloud
