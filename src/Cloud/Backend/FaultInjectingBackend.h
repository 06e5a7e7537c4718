// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Backend/ForwardingBackend.h"

#include <map>
#include <mutex>

namespace vt::cloud {

// Wraps a back end and makes chosen calls fail, for tests of everything above the back end.
// Faults are armed per operation, optionally per record or zone name, and fire `times` times.
class FaultInjectingBackend final : public ForwardingBackend {
public:
    enum class Operation {
        saveZones, deleteZones, fetchZones, fetchAllZones, fetchRecords, modifyRecords, query,
        fetchZoneChanges, fetchDatabaseChanges, lookUpIdentity, acceptShare,
    };
    struct Fault {
        int code = 0;
        std::string description;
        std::optional<double> retryAfterSeconds;

        CloudError error() const;
    };

    explicit FaultInjectingBackend(std::shared_ptr<CloudBackend> inner) : ForwardingBackend(std::move(inner)) {}

    // The whole call fails (every item with the fault).
    void inject(Operation operation, Fault fault, int times = 1);
    // Only the item with this record or zone name fails.
    void injectForItem(Operation operation, const std::string& name, Fault fault, int times = 1);
    // Just before the next modify that saves this record, another writer saves it, so a save
    // based on the older change tag meets a real conflict (serverRecordChanged).
    void competingSave(const RecordID& id, std::string recordType, DatabaseScope scope = DatabaseScope::privateScope);
    // The next modify stops with the fault at item `index`: a non-atomic batch keeps the items
    // before it, an atomic one keeps nothing.
    void failAfter(std::size_t index, Fault fault);
    void clear();

    std::vector<ItemResult<ZoneID, RecordZone>> saveZones(DatabaseScope, const std::vector<RecordZone>&) override;
    std::vector<ItemResult<ZoneID, ZoneID>> deleteZones(DatabaseScope, const std::vector<ZoneID>&) override;
    std::vector<ItemResult<ZoneID, RecordZone>> fetchZones(DatabaseScope, const std::vector<ZoneID>&) override;
    CloudResult<std::vector<RecordZone>> fetchAllZones(DatabaseScope) override;
    std::vector<ItemResult<RecordID, Record>> fetchRecords(
        DatabaseScope, const std::vector<RecordID>&, const std::optional<std::vector<std::string>>&) override;
    ModifyResult modifyRecords(DatabaseScope, const ModifyRequest&) override;
    CloudResult<QueryPage> query(DatabaseScope, const Query&, const std::optional<QueryCursor>&) override;
    CloudResult<ZoneChanges> fetchZoneChanges(DatabaseScope, const ZoneID&, const std::optional<ChangeToken>&) override;
    CloudResult<ZoneChanges> fetchZoneChangesWithKeys(DatabaseScope, const ZoneID&, const std::optional<ChangeToken>&,
                                                      const std::vector<std::string>& desiredKeys) override;
    CloudResult<DatabaseChanges> fetchDatabaseChanges(DatabaseScope, const std::optional<ChangeToken>&) override;
    CloudResult<ShareMetadata> acceptShare(const std::string& url) override;
    // Directory look-ups fail by address with lookUpIdentity (the item name is the address).
    CloudResult<UserIdentity> lookUpIdentityByEmail(const std::string& email) override;
    CloudResult<UserIdentity> lookUpIdentityByPhoneNumber(const std::string& phoneNumber) override;

private:
    struct Armed {
        Fault fault;
        int remaining;
    };
    // Takes one firing of the fault for (operation, name), if armed.
    std::optional<CloudError> take(Operation operation, const std::string& name);
    template <class Key, class T, class Forward>
    std::vector<ItemResult<Key, T>> perItem(Operation operation, const std::vector<Key>& keys,
                                            const std::function<std::string(const Key&)>& nameOf, Forward forward);

    std::mutex mutex_;
    std::map<std::pair<Operation, std::string>, Armed> faults_;
    struct Competitor {
        RecordID id;
        std::string type;
        DatabaseScope scope;
    };
    std::vector<Competitor> competitors_;
    std::optional<std::pair<std::size_t, Fault>> failAfter_;
};

}  // namespace vt::cloud
