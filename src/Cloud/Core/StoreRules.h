// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Backend/CloudBackend.h"
#include "Cloud/Values/Share.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vt::cloud {

// How a store names owners: the signed-in user's own record name stands where a client says
// "the current user", and the public database's one zone belongs to nobody.
class StoredNames {
public:
    static constexpr const char* publicOwner = "_public";
    // The scope column of a zone row: shared zones are their owner's private zones.
    static constexpr int storedPublic = 1;
    static constexpr int storedPrivate = 2;

    explicit StoredNames(std::string me) : me_(std::move(me)) {}
    const std::string& me() const { return me_; }

    std::string toStored(const std::string& owner) const { return owner == defaultOwnerName ? me_ : owner; }
    std::string toClient(const std::string& owner) const {
        return owner == me_ || owner == publicOwner ? std::string(defaultOwnerName) : owner;
    }
    // A reference in the public database points into its one zone.
    std::string storedOwnerIn(DatabaseScope scope, const std::string& owner) const {
        return scope == DatabaseScope::publicScope ? std::string(publicOwner) : toStored(owner);
    }
    ZoneID clientZoneID(const std::string& owner, const std::string& name) const { return ZoneID(name, toClient(owner)); }

private:
    std::string me_;
};

// A zone row as a request works with it.
struct StoredZone {
    std::int64_t id = 0;
    std::string owner;  // stored form
    ZoneID clientID;
    std::int64_t seq = 0;
    std::optional<std::string> share;

    RecordZone recordZone() const {
        return RecordZone{clientID, share ? std::optional<RecordID>(RecordID(*share, clientID)) : std::nullopt};
    }
};

// What deciding who reaches a zone needs to read from a store.
class ZoneStorage {
public:
    virtual ~ZoneStorage() = default;
    // The row of the zone (id, seq, share); nothing when there is none.
    virtual std::optional<StoredZone> findZone(int storedScope, const std::string& storedOwner, const std::string& name) = 0;
    // The permission of `user` as an accepted participant of the zone; nothing when not one.
    virtual std::optional<ShareParticipant::Permission> acceptedPermission(std::int64_t zone, const std::string& user) = 0;
};

// What saving and deleting zones asks of a store, inside one write transaction of its own.
class ZoneWrites {
public:
    virtual ~ZoneWrites() = default;
    // Begins the transaction; the error that fails every item when it cannot, or when the
    // commit fails.
    virtual std::optional<CloudError> begin() = 0;
    virtual std::optional<CloudError> commit() = 0;
    // Adds the caller's private zone `name` unless it is there; true when it is new.
    virtual bool create(const std::string& name) = 0;
    virtual CloudResult<StoredZone> resolve(const ZoneID& id, bool forWriting) = 0;
    // For the database change lists.
    virtual void noteChanged(std::int64_t zone, bool deleted) = 0;
    // Deletes the zone and ends its share.
    virtual void remove(const StoredZone& zone) = 0;
};

// Who may read and write what: the decisions every store makes the same way, whatever it
// keeps its rows in. Each answers the error that refuses, or nothing when the request may go on.
struct StoreRules {
    // The zone a caller names in a scope, when the caller may read it (or write into it): a zone
    // of the private database is the caller's own, one of the shared database someone else's that
    // the caller accepted (writing needs read-write permission), and the public database has only
    // its default zone.
    static CloudResult<StoredZone> resolveZone(ZoneStorage& storage, const StoredNames& names, DatabaseScope scope,
                                               const ZoneID& id, bool forWriting);
    // Zones are created in the private database only, by the user who owns them.
    static std::optional<CloudError> zoneSave(DatabaseScope scope, const ZoneID& id, const StoredNames& names);
    // Zones are deleted in the private database only, never the caller's default zone.
    static std::optional<CloudError> zoneDelete(DatabaseScope scope, const ZoneID& id, const StoredNames& names);
    // A record of the public database is changed or deleted only by its creator.
    static std::optional<CloudError> publicRecordChange(const std::string& creator, const StoredNames& names,
                                                        const std::string& recordName);
    // A public record points only at records of its own creator (a target not saved yet is no one's).
    static std::optional<CloudError> publicReference(const std::optional<std::string>& targetCreator, const std::string& creator,
                                                     const std::string& recordName);
    // The public database lists no changes and keeps no shares: either would show everything in it.
    static std::optional<CloudError> changeList(DatabaseScope scope);
    static std::optional<CloudError> shares(DatabaseScope scope);
    // Fetches by ID, each answered on its own: the request's item cap, the record name, then the
    // zone the caller may read (`resolve`) and the record in it (`load`).
    static std::vector<ItemResult<RecordID, Record>> fetchEach(
        const std::vector<RecordID>& ids, const std::function<CloudResult<StoredZone>(const ZoneID&)>& resolve,
        const std::function<CloudResult<Record>(const StoredZone&, const RecordID&)>& load);
    static std::vector<ItemResult<ZoneID, RecordZone>> fetchEach(const std::vector<ZoneID>& ids,
                                                                 const std::function<CloudResult<StoredZone>(const ZoneID&)>& resolve);
    // A modify request in which some items failed ends with partialFailure carrying each item's
    // error; in an atomic one the items that went through fail too (batchRequestFailed).
    static void failPartly(ModifyResult& result, bool atomically);
    // Zones saved, or deleted, each on its own under the zone rules, in one transaction that a
    // busy store or a failed commit fails whole. `changed` tells whether a zone was created, or
    // deleted.
    static std::vector<ItemResult<ZoneID, RecordZone>> saveZones(DatabaseScope scope, const std::vector<RecordZone>& zones,
                                                                 const StoredNames& names, ZoneWrites& store, bool& changed);
    static std::vector<ItemResult<ZoneID, ZoneID>> deleteZones(DatabaseScope scope, const std::vector<ZoneID>& ids,
                                                               const StoredNames& names, ZoneWrites& store, bool& changed);
    // Only the owner changes who a zone is shared with; a participant is told so, anyone else
    // that there is no such zone. `callerSeesZone` is asked only of someone not the owner.
    static std::optional<CloudError> shareSave(const ZoneID& id, const StoredNames& names, const std::function<bool()>& callerSeesZone);
};

}  // namespace vt::cloud
