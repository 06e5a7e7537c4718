// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Backend/CloudBackend.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vt::test {

// Passes every call through; counts the zone and share fetches, and lets a test answer the
// next zone fetches in place of the back end (a network error at a chosen moment).
class ScriptedBackend final : public cloud::CloudBackend {
public:
    using ZoneResults = std::vector<cloud::ItemResult<cloud::ZoneID, cloud::RecordZone>>;

    explicit ScriptedBackend(std::shared_ptr<cloud::CloudBackend> inner) : inner_(std::move(inner)) {}

    std::atomic<int> zoneFetches{0};
    std::atomic<int> shareFetches{0};
    // Called with the 1-based number of the zone fetch; an answer replaces the back end's.
    std::function<std::optional<ZoneResults>(int, const std::vector<cloud::ZoneID>&)> zoneFetchOverride;

    cloud::CloudResult<cloud::RecordID> userRecordID() override { return inner_->userRecordID(); }
    std::vector<cloud::ItemResult<cloud::ZoneID, cloud::RecordZone>> saveZones(
        cloud::DatabaseScope s, const std::vector<cloud::RecordZone>& z) override { return inner_->saveZones(s, z); }
    std::vector<cloud::ItemResult<cloud::ZoneID, cloud::ZoneID>> deleteZones(
        cloud::DatabaseScope s, const std::vector<cloud::ZoneID>& z) override { return inner_->deleteZones(s, z); }
    ZoneResults fetchZones(cloud::DatabaseScope s, const std::vector<cloud::ZoneID>& z) override {
        const int n = ++zoneFetches;
        if (zoneFetchOverride)
            if (auto answer = zoneFetchOverride(n, z)) return *answer;
        return inner_->fetchZones(s, z);
    }
    cloud::CloudResult<std::vector<cloud::RecordZone>> fetchAllZones(cloud::DatabaseScope s) override {
        return inner_->fetchAllZones(s);
    }
    std::vector<cloud::ItemResult<cloud::RecordID, cloud::Record>> fetchRecords(
        cloud::DatabaseScope s, const std::vector<cloud::RecordID>& ids,
        const std::optional<std::vector<std::string>>& keys) override {
        return inner_->fetchRecords(s, ids, keys);
    }
    cloud::ModifyResult modifyRecords(cloud::DatabaseScope s, const cloud::ModifyRequest& r) override {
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
    cloud::CloudResult<cloud::ZoneChanges> fetchZoneChangesWithKeys(cloud::DatabaseScope s, const cloud::ZoneID& z,
                                                                    const std::optional<cloud::ChangeToken>& t,
                                                                    const std::vector<std::string>& keys) override {
        return inner_->fetchZoneChangesWithKeys(s, z, t, keys);
    }
    cloud::CloudResult<cloud::DatabaseChanges> fetchDatabaseChanges(cloud::DatabaseScope s,
                                                                    const std::optional<cloud::ChangeToken>& t) override {
        return inner_->fetchDatabaseChanges(s, t);
    }
    cloud::CloudResult<cloud::Share> fetchShare(cloud::DatabaseScope s, const cloud::ZoneID& z) override {
        ++shareFetches;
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
    cloud::CloudResult<cloud::UserIdentity> lookUpIdentityByPhoneNumber(const std::string& phone) override {
        return inner_->lookUpIdentityByPhoneNumber(phone);
    }
    void setRemoteChangeHandler(std::function<void()> handler) override {
        inner_->setRemoteChangeHandler(std::move(handler));
    }
    void setAvailabilityHandler(std::function<void(bool)> handler) override {
        inner_->setAvailabilityHandler(std::move(handler));
    }

private:
    std::shared_ptr<cloud::CloudBackend> inner_;
};

}  // namespace vt::test
