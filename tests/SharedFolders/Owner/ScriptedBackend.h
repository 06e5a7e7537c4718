// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Backend/ForwardingBackend.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vt::test {

// Passes every call through; counts the zone and share fetches, and lets a test answer the
// next zone fetches in place of the back end (a network error at a chosen moment), fail
// the next share save, or fail the next look-up by address or number.
class ScriptedBackend final : public cloud::ForwardingBackend {
public:
    using ZoneResults = std::vector<cloud::ItemResult<cloud::ZoneID, cloud::RecordZone>>;

    explicit ScriptedBackend(std::shared_ptr<cloud::CloudBackend> inner) : ForwardingBackend(std::move(inner)) {}

    std::atomic<int> zoneFetches{0};
    std::atomic<int> shareFetches{0};
    // Called with the 1-based number of the zone fetch; an answer replaces the back end's.
    std::function<std::optional<ZoneResults>(int, const std::vector<cloud::ZoneID>&)> zoneFetchOverride;
    // The next share save answers this error and saves nothing.
    std::optional<cloud::CloudError> shareSaveFailure;
    // The next look-up by e-mail address or phone number answers this error.
    std::optional<cloud::CloudError> lookUpFailure;

    ZoneResults fetchZones(cloud::DatabaseScope s, const std::vector<cloud::ZoneID>& z) override {
        const int n = ++zoneFetches;
        if (zoneFetchOverride)
            if (auto answer = zoneFetchOverride(n, z)) return *answer;
        return inner().fetchZones(s, z);
    }
    cloud::CloudResult<cloud::Share> fetchShare(cloud::DatabaseScope s, const cloud::ZoneID& z) override {
        ++shareFetches;
        return inner().fetchShare(s, z);
    }
    cloud::CloudResult<cloud::Share> saveShare(const cloud::Share& share) override {
        if (auto failure = std::exchange(shareSaveFailure, std::nullopt)) return *failure;
        return inner().saveShare(share);
    }
    cloud::CloudResult<cloud::UserIdentity> lookUpIdentityByEmail(const std::string& email) override {
        if (auto failure = std::exchange(lookUpFailure, std::nullopt)) return *failure;
        return inner().lookUpIdentityByEmail(email);
    }
    cloud::CloudResult<cloud::UserIdentity> lookUpIdentityByPhoneNumber(const std::string& number) override {
        if (auto failure = std::exchange(lookUpFailure, std::nullopt)) return *failure;
        return inner().lookUpIdentityByPhoneNumber(number);
    }
};

}  // namespace vt::test
