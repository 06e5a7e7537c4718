// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Backend/CloudBackend.h"
#include "Cloud/Values/Asset.h"
#include "Platform/Foundation/Result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vt::cloud {

// A record as a store row holds it: the field map still in its stored text, owners in their
// stored form. Both back ends turn rows into records here, so that a fetch by ID, a query and a
// change list answer alike for the same row.
struct StoredRecord {
    std::string type;
    RecordID id;
    std::string fields;
    Record::ServerState state;

    // The stored owner name as the caller knows it.
    using OwnerMap = std::function<std::string(const std::string&)>;
    // The readable local file of a stored blob; an error when the blob is gone.
    using AssetFetch = std::function<Result<Asset>(const std::string& hash, std::uint64_t size)>;

    // The record with the desired fields (all when none are named). Fields that cannot be read
    // are an error for this record (unreadableFields), never a record without them: a caller
    // that saved it back would lose them. A blob that is gone leaves the field as the stored hash.
    CloudResult<Record> materialize(const OwnerMap& toClient, const AssetFetch& fetchAsset,
                                    const std::optional<std::vector<std::string>>& desiredKeys) &&;

    // internalError: the stored fields of `recordName` cannot be read; nothing is changed.
    static CloudError unreadableFields(const std::string& recordName);
};

}  // namespace vt::cloud
