// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Core/StoreRules.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vt::cloud {

// How one record of a modify request is saved, decided from what the store holds: the fields
// to store (merged by the save policy, owners in their stored form) and who created it when.
// The store then writes them, with its own proof of the assets and its own indexes.
struct RecordSave {
    // The row the record replaces.
    struct Existing {
        std::string tag;
        std::string fields;  // stored text
        double created = 0;
        std::string creator;
    };

    Record::Fields fields;
    double created = 0;
    std::string creator;
    bool exists = false;

    // Before anything of a modify request is staged: the item cap, the asset byte cap, and a
    // request cancelled already.
    static std::optional<CloudError> checkRequest(const ModifyRequest& request);
    // operationCancelled once the caller has cancelled the request.
    static std::optional<CloudError> cancelled(const ModifyRequest& request);
    // The name of a record to delete, before its zone is looked at.
    static std::optional<CloudError> checkDeleteName(const RecordID& id);
    // Before its zone is looked at: the record's names and field keys.
    static std::optional<CloudError> checkNames(const Record& record);
    // serverRecordChanged (with the server's copy from `serverRecord`) for a stale change tag,
    // unknownItem for a tag whose record is gone, the public creator rule, and never a merge into
    // stored fields that cannot be read.
    static CloudResult<RecordSave> plan(DatabaseScope scope, const Record& record, SavePolicy policy,
                                        const std::optional<Existing>& existing, double stamp, const StoredNames& names,
                                        const std::function<CloudResult<Record>()>& serverRecord);
    // What the caller gets back: the stored fields with owners as the caller names them and its
    // own files as the assets' files.
    Record answer(const Record& request, std::string tag, double stamp, const StoredNames& names) const;

    // Deletes `name` and whatever points at it with deleteSelf, transitively, each record once:
    // `referrers` lists the records that point at a name, `remove` deletes one with the sequence
    // number given and says whether it was there. Answers the zone's sequence number after them.
    static std::int64_t deleteCascading(const std::string& name, std::int64_t seq,
                                        const std::function<std::vector<std::string>(const std::string&)>& referrers,
                                        const std::function<bool(const std::string&, std::int64_t seq)>& remove);
};

}  // namespace vt::cloud
