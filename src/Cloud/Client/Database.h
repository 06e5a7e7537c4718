// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Backend/CloudBackend.h"
#include "Platform/Dispatch/DispatchQueue.h"

#include <functional>
#include <memory>

namespace vt::cloud {

class Container;

// One database of a container (public, private or shared). Every call has two forms: one
// that answers on a queue (the container's answer queue unless one is given) and a blocking
// one for code that already runs on a worker queue. Never block the main queue.
class Database {
public:
    template <class T>
    using Completion = std::function<void(T)>;
    using ZoneResults = std::vector<ItemResult<ZoneID, RecordZone>>;
    using ZoneDeleteResults = std::vector<ItemResult<ZoneID, ZoneID>>;
    using RecordResults = std::vector<ItemResult<RecordID, Record>>;
    using DesiredKeys = std::optional<std::vector<std::string>>;

    Database(std::weak_ptr<Container> container, DatabaseScope scope) : container_(std::move(container)), scope_(scope) {}

    DatabaseScope databaseScope() const { return scope_; }
    // The container this database belongs to, while it exists.
    std::shared_ptr<Container> container() const { return container_.lock(); }

    ZoneResults saveZonesBlocking(const std::vector<RecordZone>& zones) const;
    ZoneDeleteResults deleteZonesBlocking(const std::vector<ZoneID>& ids) const;
    ZoneResults fetchZonesBlocking(const std::vector<ZoneID>& ids) const;
    CloudResult<std::vector<RecordZone>> fetchAllZonesBlocking() const;
    RecordResults fetchRecordsBlocking(const std::vector<RecordID>& ids, const DesiredKeys& desiredKeys = std::nullopt) const;
    ModifyResult modifyRecordsBlocking(const ModifyRequest& request) const;
    CloudResult<QueryPage> queryBlocking(const Query& query) const;
    CloudResult<QueryPage> queryBlocking(const QueryCursor& cursor) const;
    CloudResult<ZoneChanges> fetchZoneChangesBlocking(const ZoneID& zone, const std::optional<ChangeToken>& since) const;
    // Only the desired fields of each changed record; other assets are not fetched.
    CloudResult<ZoneChanges> fetchZoneChangesBlocking(const ZoneID& zone, const std::optional<ChangeToken>& since,
                                                      const std::vector<std::string>& desiredKeys) const;
    CloudResult<DatabaseChanges> fetchDatabaseChangesBlocking(const std::optional<ChangeToken>& since) const;

    // The zone-wide share of a zone; saving one (private database only) assigns its URL.
    // A participant's delete through the shared database leaves the share.
    CloudResult<Share> fetchShareBlocking(const ZoneID& zone) const;
    CloudResult<Share> saveShareBlocking(const Share& share) const;
    CloudResult<void> deleteShareBlocking(const ZoneID& zone) const;

    void saveZones(std::vector<RecordZone> zones, Completion<ZoneResults> done, platform::QueuePtr queue = nullptr) const;
    void deleteZones(std::vector<ZoneID> ids, Completion<ZoneDeleteResults> done, platform::QueuePtr queue = nullptr) const;
    void fetchZones(std::vector<ZoneID> ids, Completion<ZoneResults> done, platform::QueuePtr queue = nullptr) const;
    void fetchAllZones(Completion<CloudResult<std::vector<RecordZone>>> done, platform::QueuePtr queue = nullptr) const;
    void fetchRecords(std::vector<RecordID> ids, DesiredKeys desiredKeys, Completion<RecordResults> done,
                      platform::QueuePtr queue = nullptr) const;
    // Returns the flag that cancels the request (code 20) while it has not finished.
    CancelFlag modifyRecords(ModifyRequest request, Completion<ModifyResult> done, platform::QueuePtr queue = nullptr) const;
    void query(Query query, Completion<CloudResult<QueryPage>> done, platform::QueuePtr queue = nullptr) const;
    void query(QueryCursor cursor, Completion<CloudResult<QueryPage>> done, platform::QueuePtr queue = nullptr) const;
    void fetchZoneChanges(ZoneID zone, std::optional<ChangeToken> since, Completion<CloudResult<ZoneChanges>> done,
                          platform::QueuePtr queue = nullptr) const;
    void fetchDatabaseChanges(std::optional<ChangeToken> since, Completion<CloudResult<DatabaseChanges>> done,
                              platform::QueuePtr queue = nullptr) const;

private:
    // The back end, or the error every call answers with while there is none.
    CloudResult<std::shared_ptr<CloudBackend>> backend() const;
    template <class T>
    void deliver(std::function<T()> work, Completion<T> done, platform::QueuePtr queue) const;

    std::weak_ptr<Container> container_;
    DatabaseScope scope_;
};

}  // namespace vt::cloud
