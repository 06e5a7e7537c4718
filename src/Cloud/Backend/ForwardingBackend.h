// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Backend/CloudBackend.h"

#include <memory>

namespace vt::cloud {

// Passes every call to an inner back end. Wrappers (fault injection, test doubles) derive from
// it and override only the calls they change, so a call added to CloudBackend reaches the
// inner back end through every wrapper.
class ForwardingBackend : public CloudBackend {
public:
    // `inner` must not be null: the forwarded calls dereference it without a check. Ownership is
    // shared, so a test can keep its own pointer to the inner back end and inspect it while the
    // wrapper is in use.
    explicit ForwardingBackend(std::shared_ptr<CloudBackend> inner) : inner_(std::move(inner)) {}

    CloudResult<RecordID> userRecordID() override;

    std::vector<ItemResult<ZoneID, RecordZone>> saveZones(DatabaseScope, const std::vector<RecordZone>&) override;
    std::vector<ItemResult<ZoneID, ZoneID>> deleteZones(DatabaseScope, const std::vector<ZoneID>&) override;
    std::vector<ItemResult<ZoneID, RecordZone>> fetchZones(DatabaseScope, const std::vector<ZoneID>&) override;
    CloudResult<std::vector<RecordZone>> fetchAllZones(DatabaseScope) override;

    std::vector<ItemResult<RecordID, Record>> fetchRecords(
        DatabaseScope, const std::vector<RecordID>&, const std::optional<std::vector<std::string>>& desiredKeys) override;
    ModifyResult modifyRecords(DatabaseScope, const ModifyRequest&) override;
    CloudResult<QueryPage> query(DatabaseScope, const Query&, const std::optional<QueryCursor>&) override;

    CloudResult<ZoneChanges> fetchZoneChanges(DatabaseScope, const ZoneID&, const std::optional<ChangeToken>&) override;
    CloudResult<ZoneChanges> fetchZoneChangesWithKeys(DatabaseScope, const ZoneID&, const std::optional<ChangeToken>&,
                                                      const std::vector<std::string>& desiredKeys) override;
    CloudResult<DatabaseChanges> fetchDatabaseChanges(DatabaseScope, const std::optional<ChangeToken>&) override;

    // FaultInjectingBackend overrides none of the share calls except acceptShare, so the others
    // reach the inner back end even while faults are armed.
    CloudResult<Share> fetchShare(DatabaseScope, const ZoneID&) override;
    CloudResult<Share> saveShare(const Share&) override;
    CloudResult<void> deleteShareOf(DatabaseScope, const ZoneID&) override;
    CloudResult<ShareMetadata> fetchShareMetadata(const std::string& url) override;
    CloudResult<ShareMetadata> acceptShare(const std::string& url) override;
    CloudResult<UserIdentity> lookUpIdentityByEmail(const std::string& email) override;
    CloudResult<UserIdentity> lookUpIdentityByRecordID(const RecordID& userRecordID) override;
    CloudResult<UserIdentity> lookUpIdentityByPhoneNumber(const std::string& phoneNumber) override;

    // Setting a handler through the wrapper sets it on the inner back end itself, which matters
    // when that object is also used directly.
    void setRemoteChangeHandler(std::function<void()> handler) override;
    void setAvailabilityHandler(std::function<void(bool available)> handler) override;
    void setSignedOutHandler(std::function<void(const CloudError&)> handler) override;

protected:
    // Overrides in derived classes must continue through this reference; calling their own method
    // of the same name would recurse without end. The reference is non-const although the method
    // is const, because constness does not extend through the shared pointer.
    CloudBackend& inner() const { return *inner_; }

private:
    // Private and without a setter, so a derived class cannot swap the back end after
    // construction.
    std::shared_ptr<CloudBackend> inner_;
};

}  // namespace vt::cloud
