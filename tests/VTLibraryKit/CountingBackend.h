// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Backend/ForwardingBackend.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vt::test {

// Passes every call through and notes the record fetches and modifies, so a test sees how a
// job split its requests. `afterFetch` may alter what a fetch delivered.
class CountingBackend final : public cloud::ForwardingBackend {
public:
    explicit CountingBackend(std::shared_ptr<cloud::CloudBackend> inner) : ForwardingBackend(std::move(inner)) {}

    std::vector<std::size_t> fetchSizes;
    std::vector<std::size_t> deleteSizes;  // modifies that delete
    std::function<void(std::vector<cloud::ItemResult<cloud::RecordID, cloud::Record>>&)> afterFetch;
    // Answers a modify in place of the back end when it returns a result.
    std::function<std::optional<cloud::ModifyResult>(const cloud::ModifyRequest&)> modifyOverride;

    std::vector<cloud::ItemResult<cloud::RecordID, cloud::Record>> fetchRecords(
        cloud::DatabaseScope s, const std::vector<cloud::RecordID>& ids,
        const std::optional<std::vector<std::string>>& keys) override {
        fetchSizes.push_back(ids.size());
        auto results = inner().fetchRecords(s, ids, keys);
        if (afterFetch) afterFetch(results);
        return results;
    }
    cloud::ModifyResult modifyRecords(cloud::DatabaseScope s, const cloud::ModifyRequest& r) override {
        if (!r.recordIDsToDelete.empty()) deleteSizes.push_back(r.recordIDsToDelete.size());
        if (modifyOverride)
            if (auto answer = modifyOverride(r)) return *answer;
        return inner().modifyRecords(s, r);
    }
};

}  // namespace vt::test
