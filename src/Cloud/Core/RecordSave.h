// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Core/StoreRules.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vt::cloud {

class RecordWrites;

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

    // A whole modify request: its limits, the files staged before the store's transaction, then
    // each record saved or deleted under the rules above, each zone's sequence advancing by one
    // per change, and the partly failed ending. The store commits only when something changed
    // and no atomic request failed; an item that fails leaves its record as it was.
    static ModifyResult modify(DatabaseScope scope, const ModifyRequest& request, const StoredNames& names, RecordWrites& store);
};

// What a modify request asks of a store. Everything after upload's staging calls runs inside
// the one write transaction begin() opens; a request that ends without commit() rolls back.
class RecordWrites {
public:
    virtual ~RecordWrites() = default;
    // The caller's file as a stored blob (the store now holds its bytes, and the caller proved it
    // has them); the error the record fails with when it cannot be copied.
    virtual CloudResult<Asset> upload(const std::filesystem::path& file) = 0;
    virtual std::optional<CloudError> begin() = 0;
    // "Now" for the request's dates, read once.
    virtual double now() = 0;
    // The zone a request writes into, resolved for writing; asked once per zone and request.
    virtual CloudResult<StoredZone> zone(const ZoneID& id) = 0;
    // The record's row: what a save replaces, and the creator the public rules read.
    virtual std::optional<RecordSave::Existing> stored(const StoredZone& zone, const std::string& name) = 0;
    // The server's copy of a record, for the answer to a stale save.
    virtual CloudResult<Record> load(const StoredZone& zone, const RecordID& id) = 0;
    // Whether a record in the zone may list this blob without sending it again: the store has it
    // and the writer uploaded it or the zone lists it already. May set the size to the store's.
    virtual bool listable(const StoredZone& zone, Asset& asset) = 0;
    // The record's row and the rows read from its fields, with the zone's sequence number `seq`.
    virtual void write(const StoredZone& zone, const RecordID& id, const std::string& type, const RecordSave& save,
                       const std::string& tag, double stamp, std::int64_t seq) = 0;
    // Deletes the record and whatever points at it with deleteSelf (deleteCascading); answers the
    // zone's sequence number after them.
    virtual std::int64_t remove(const StoredZone& zone, const std::string& name) = 0;
    // The zones changed, each with its sequence number after the request, in the order of their
    // rows: written back, noted in the change lists and committed. The error that fails every
    // item when it cannot.
    virtual std::optional<CloudError> commit(const std::vector<StoredZone>& changed) = 0;
    // Set when the transaction was lost on the way (the server ended the session, a statement
    // failed): the items' refusals are then what the lost reads made of them, not answers.
    virtual std::optional<CloudError> lost() { return std::nullopt; }
};

}  // namespace vt::cloud
