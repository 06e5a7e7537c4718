// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Backend/CloudBackend.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vt::test {

// Passes every call through and notes the record fetches and modifies, so a test sees how a
// job split its requests. `afterFetch` may alter what a fetch delivered.
class CountingBackend final : public cloud::CloudBackend {
public:
    explicit CountingBackend(std::shared_ptr<cloud::CloudBackend> inner) : inner_(std::move(inner)) {}

    std::vector<std::size_t> fetchSizes;
    std::vector<std::size_t> deleteSizes;  // modifies that delete
    std::function<void(std::vector<cloud::ItemResult<cloud::RecordID, cloud::Record>>&)> afterFetch;
    // Answers a modify in place of the back end when it returns a result.
    std::function<std::optional<cloud::ModifyResult>(const cloud::ModifyRequest&)> modifyOverride;

    cloud::CloudResult<cloud::RecordID> userRecordID() override { return inner_->userRecordID(); }
    std::vector<cloud::ItemResult<cloud::ZoneID, cloud::RecordZone>> saveZones(
        cloud::DatabaseScope s, const std::vector<cloud::RecordZone>& z) override { return inner_->saveZones(s, z); }
    std::vector<cloud::ItemResult<cloud::ZoneID, cloud::ZoneID>> deleteZones(
        cloud::DatabaseScope s, const std::vector<cloud::ZoneID>& z) override { return inner_->deleteZones(s, z); }
    std::vector<cloud::ItemResult<cloud::ZoneID, cloud::RecordZone>> fetchZones(
        cloud::DatabaseScope s, const std::vector<cloud::ZoneID>& z) override { return inner_->fetchZones(s, z); }
    cloud::CloudResult<std::vector<cloud::RecordZone>> fetchAllZones(cloud::DatabaseScope s) override {
        return inner_->fetchAllZones(s);
    }
    std::vector<cloud::ItemResult<cloud::RecordID, cloud::Record>> fetchRecords(
        cloud::DatabaseScope s, const std::vector<cloud::RecordID>& ids,
        const std::optional<std::vector<std::string>>& keys) override {
        fetchSizes.push_back(ids.size());
        auto results = inner_->fetchRecords(s, ids, keys);
        if (afterFetch) afterFetch(results);
        return results;
    }
    cloud::ModifyResult modifyRecords(cloud::DatabaseScope s, const cloud::ModifyRequest& r) override {
        if (!r.recordIDsToDelete.empty()) deleteSizes.push_back(r.recordIDsToDelete.size());
        if (modifyOverride)
            if (auto answer = modifyOverride(r)) return *answer;
        return inner_->modifyRecords(s, r);
    }
    cloud::CloudResult<cloud::QueryPage> query(cloud::DatabaseScope s, const cloud::Query& q,
                                               const std::optional<cloud::QueryCursor>& c) override {
        return inner_->query(s, q, c);
    }
    cloud::CloudResult<cloud::ZoneChanges> fetchZoneChanges(cloud::DatabaseScope s, const cloud::ZoneID& z,
                                                            const std::optional<cloud::ChangeToken>& t) override {
        return inner_->fetchZoneChanges(s, z, t);
    }
    cloud::CloudResult<cloud::DatabaseChanges> fetchDatabaseChanges(cloud::DatabaseScope s,
                                                                    const std::optional<cloud::ChangeToken>& t) override {
        return inner_->fetchDatabaseChanges(s, t);
    }
    cloud::CloudResult<cloud::Share> fetchShare(cloud::DatabaseScope s, const cloud::ZoneID& z) override {
        return inner_->fetchShare(s, z);
    }
    cloud::CloudResult<cloud::Share> saveShare(const cloud::Share& share) override { return inner_->saveShare(share); }
    cloud::CloudResult<void> deleteShareOf(cloud::DatabaseScope s, const cloud::ZoneID& z) override {
        return inner_->deleteShareOf(s, z);
    }
    cloud::CloudResult<cloud::ShareMetadata> fetchShareMetadata(const std::string& url) override {
        return inner_->fetchShareMetadata(url);
    }
    cloud::CloudResult<cloud::ShareMetadata> acceptShare(const std::string& url) override {
        return inner_->acceptShare(url);
    }
    cloud::CloudResult<cloud::UserIdentity> lookUpIdentityByEmail(const std::string& email) override {
        return inner_->lookUpIdentityByEmail(email);
    }
    cloud::CloudResult<cloud::UserIdentity> lookUpIdentityByRecordID(const cloud::RecordID& id) override {
        return inner_->lookUpIdentityByRecordID(id);
    }
    void setRemoteChangeHandler(std::function<void()> handler) override {
        inner_->setRemoteChangeHandler(std::move(handler));
    }

private:
    std::shared_ptr<cloud::CloudBackend> inner_;
};

}  // namespace vt::test
