// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Backend/ForwardingBackend.h"

namespace vt::cloud {

// Hands each call, with its arguments unchanged, to the back end held in inner_ and returns that
// back end's answer as it is. Nothing is cached, retried or translated here, so results and errors
// reach the caller just as the inner back end gave them. Wrappers override single methods and
// reach the wrapped object through inner(); the methods they leave alone end up here. Wrappers can
// therefore be stacked, each one passing on to the next.
CloudResult<RecordID> ForwardingBackend::userRecordID() { return inner_->userRecordID(); }

std::vector<ItemResult<ZoneID, RecordZone>> ForwardingBackend::saveZones(DatabaseScope scope,
                                                                         const std::vector<RecordZone>& zones) {
    return inner_->saveZones(scope, zones);
}

std::vector<ItemResult<ZoneID, ZoneID>> ForwardingBackend::deleteZones(DatabaseScope scope, const std::vector<ZoneID>& ids) {
    return inner_->deleteZones(scope, ids);
}

std::vector<ItemResult<ZoneID, RecordZone>> ForwardingBackend::fetchZones(DatabaseScope scope, const std::vector<ZoneID>& ids) {
    return inner_->fetchZones(scope, ids);
}

CloudResult<std::vector<RecordZone>> ForwardingBackend::fetchAllZones(DatabaseScope scope) {
    return inner_->fetchAllZones(scope);
}

std::vector<ItemResult<RecordID, Record>> ForwardingBackend::fetchRecords(
    DatabaseScope scope, const std::vector<RecordID>& ids, const std::optional<std::vector<std::string>>& desiredKeys) {
    // The optional is passed on as it is, so the inner back end can still tell an absent key list
    // from an empty one.
    return inner_->fetchRecords(scope, ids, desiredKeys);
}

ModifyResult ForwardingBackend::modifyRecords(DatabaseScope scope, const ModifyRequest& request) {
    return inner_->modifyRecords(scope, request);
}

CloudResult<QueryPage> ForwardingBackend::query(DatabaseScope scope, const Query& q, const std::optional<QueryCursor>& cursor) {
    return inner_->query(scope, q, cursor);
}

CloudResult<ZoneChanges> ForwardingBackend::fetchZoneChanges(DatabaseScope scope, const ZoneID& zone,
                                                             const std::optional<ChangeToken>& token) {
    return inner_->fetchZoneChanges(scope, zone, token);
}

CloudResult<ZoneChanges> ForwardingBackend::fetchZoneChangesWithKeys(DatabaseScope scope, const ZoneID& zone,
                                                                     const std::optional<ChangeToken>& token,
                                                                     const std::vector<std::string>& desiredKeys) {
    // Calls the method of the same name, not fetchZoneChanges, so that the key list reaches the
    // inner back end. A wrapper that changes one of the two calls has to override both, as
    // FaultInjectingBackend does.
    return inner_->fetchZoneChangesWithKeys(scope, zone, token, desiredKeys);
}

CloudResult<DatabaseChanges> ForwardingBackend::fetchDatabaseChanges(DatabaseScope scope, const std::optional<ChangeToken>& token) {
    return inner_->fetchDatabaseChanges(scope, token);
}

CloudResult<Share> ForwardingBackend::fetchShare(DatabaseScope scope, const ZoneID& zone) { return inner_->fetchShare(scope, zone); }

CloudResult<Share> ForwardingBackend::saveShare(const Share& share) { return inner_->saveShare(share); }

CloudResult<void> ForwardingBackend::deleteShareOf(DatabaseScope scope, const ZoneID& zone) {
    return inner_->deleteShareOf(scope, zone);
}

CloudResult<ShareMetadata> ForwardingBackend::fetchShareMetadata(const std::string& url) { return inner_->fetchShareMetadata(url); }

CloudResult<ShareMetadata> ForwardingBackend::acceptShare(const std::string& url) { return inner_->acceptShare(url); }

CloudResult<UserIdentity> ForwardingBackend::lookUpIdentityByEmail(const std::string& email) {
    return inner_->lookUpIdentityByEmail(email);
}

CloudResult<UserIdentity> ForwardingBackend::lookUpIdentityByRecordID(const RecordID& userRecordID) {
    return inner_->lookUpIdentityByRecordID(userRecordID);
}

CloudResult<UserIdentity> ForwardingBackend::lookUpIdentityByPhoneNumber(const std::string& phoneNumber) {
    return inner_->lookUpIdentityByPhoneNumber(phoneNumber);
}

// The handler is installed on the inner back end and no copy stays here, so notifications do not
// pass through the wrapper. A wrapper that wants to see or delay them must override this method
// and install a handler of its own.
void ForwardingBackend::setRemoteChangeHandler(std::function<void()> handler) { inner_->setRemoteChangeHandler(std::move(handler)); }

void ForwardingBackend::setAvailabilityHandler(std::function<void(bool available)> handler) {
    inner_->setAvailabilityHandler(std::move(handler));
}

void ForwardingBackend::setSignedOutHandler(std::function<void(const CloudError&)> handler) {
    inner_->setSignedOutHandler(std::move(handler));
}

}  // namespace vt::cloud
