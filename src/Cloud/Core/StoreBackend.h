// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Backend/CloudBackend.h"
#include "Cloud/Core/RecordSave.h"
#include "Cloud/Core/ShareRecords.h"
#include "Cloud/Core/StoreRules.h"
#include "Cloud/Core/StoredRecord.h"
#include "Cloud/Core/ZoneChangeList.h"

#include <memory>
#include <mutex>
#include <string>

namespace vt::cloud {

// The requests every store answers the same way, whatever it keeps its rows in: each takes the
// store's lock, opens its read snapshot where the request only reads, and leaves the decisions
// to StoreRules, RecordSave, ShareRecords and the change lists. A store gives its statements,
// transactions, blobs and notifications through the hooks below, and answers queries itself.
class StoreBackend : public CloudBackend {
public:
    CloudResult<RecordID> userRecordID() final;
    std::vector<ItemResult<ZoneID, RecordZone>> saveZones(DatabaseScope, const std::vector<RecordZone>&) final;
    std::vector<ItemResult<ZoneID, ZoneID>> deleteZones(DatabaseScope, const std::vector<ZoneID>&) final;
    std::vector<ItemResult<ZoneID, RecordZone>> fetchZones(DatabaseScope, const std::vector<ZoneID>&) final;
    std::vector<ItemResult<RecordID, Record>> fetchRecords(
        DatabaseScope, const std::vector<RecordID>&, const std::optional<std::vector<std::string>>&) final;
    ModifyResult modifyRecords(DatabaseScope, const ModifyRequest&) final;
    CloudResult<ZoneChanges> fetchZoneChanges(DatabaseScope, const ZoneID&, const std::optional<ChangeToken>&) final;
    CloudResult<ZoneChanges> fetchZoneChangesWithKeys(DatabaseScope, const ZoneID&, const std::optional<ChangeToken>&,
                                                      const std::vector<std::string>& desiredKeys) final;
    CloudResult<DatabaseChanges> fetchDatabaseChanges(DatabaseScope, const std::optional<ChangeToken>&) final;
    CloudResult<Share> fetchShare(DatabaseScope, const ZoneID&) final;
    CloudResult<Share> saveShare(const Share&) final;
    CloudResult<void> deleteShareOf(DatabaseScope, const ZoneID&) final;
    CloudResult<ShareMetadata> fetchShareMetadata(const std::string& url) final;
    CloudResult<ShareMetadata> acceptShare(const std::string& url) final;
    CloudResult<UserIdentity> lookUpIdentityByEmail(const std::string& email) final;
    CloudResult<UserIdentity> lookUpIdentityByRecordID(const RecordID& userRecordID) final;
    CloudResult<UserIdentity> lookUpIdentityByPhoneNumber(const std::string& phoneNumber) final;

protected:
    explicit StoreBackend(std::string me) : me_(std::move(me)) {}

    // What a store lends one request, from its start to its end (a connection of a pool).
    struct RequestResources {
        virtual ~RequestResources() = default;
    };
    // Called at the start of each request with the store's lock held; nothing by default. A
    // request a request makes on the same store borrows nothing more.
    virtual std::unique_ptr<RequestResources> requestResources() { return nullptr; }
    // One request: the store's lock, then what the store lends it; given back in reverse order.
    class Request {
    public:
        explicit Request(StoreBackend& store) : lock_(store.mutex_), resources_(store.requestResources()) {}

    private:
        std::unique_lock<std::recursive_mutex> lock_;
        std::unique_ptr<RequestResources> resources_;
    };

    // Held while it lives, every read of one request sees one state of the store.
    struct ReadSnapshot {
        virtual ~ReadSnapshot() = default;
    };
    virtual std::unique_ptr<ReadSnapshot> readSnapshot() = 0;
    // The zone a caller may read, or write, in a scope (StoreRules::resolveZone over the store's rows).
    virtual CloudResult<StoredZone> resolveZone(DatabaseScope scope, const ZoneID& id, bool forWriting) = 0;
    // The row of one record of the zone, when the caller may read it.
    virtual std::optional<StoredRecord> readRecord(const StoredZone& zone, const std::string& name) = 0;
    // The readable local file of a stored blob; an error when it is gone.
    virtual Result<Asset> fetchAsset(const std::string& hash, std::uint64_t size) = 0;
    // Set when the store's link or the read's transaction was lost during a read (the server
    // ended the session, a statement failed): a row or blob that did not come is then no answer,
    // and the read fails as a whole so that the caller tries again.
    virtual std::optional<CloudError> lostRead() { return std::nullopt; }
    virtual void readZoneChanges(const StoredZone& zone, ZoneChangeList& list) = 0;
    virtual DatabaseChanges readDatabaseChanges(DatabaseScope scope, DatabaseChangeList& list) = 0;
    // The writers of one request each: their commit also tells whom the store tells and sweeps
    // what the request left unused.
    virtual std::unique_ptr<ZoneWrites> zoneWrites(DatabaseScope scope) = 0;
    virtual std::unique_ptr<RecordWrites> recordWrites(DatabaseScope scope) = 0;
    virtual std::unique_ptr<ShareStorage> shareStorage() = 0;

    // A row as the caller sees it, with the desired fields.
    CloudResult<Record> materialize(StoredRecord row, const std::optional<std::vector<std::string>>& desiredKeys);
    // One record of the zone with the desired fields; unknownItem when there is none.
    CloudResult<Record> loadRecord(const StoredZone& zone, const std::string& name,
                                   const std::optional<std::vector<std::string>>& desiredKeys);

    const std::string me_;
    const StoredNames names_{me_};
    std::recursive_mutex mutex_;

private:
    CloudResult<ZoneChanges> changesOfZone(DatabaseScope, const ZoneID&, const std::optional<ChangeToken>&,
                                           const std::optional<std::vector<std::string>>& desiredKeys);
};

}  // namespace vt::cloud
