// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Core/StoreRules.h"
#include "Cloud/Core/StoredRecord.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vt::cloud {

// One page of a zone's changes since a token, in the order they were made. A store reads up
// to `readLimit` saved records and as many deletions with a sequence number past `since` and
// adds them; the list orders them, cuts the page and makes the next token.
class ZoneChangeList {
public:
    static constexpr int pageSize = 400;
    static constexpr int readLimit = pageSize + 1;

    // Where the list goes on from: changeTokenExpired for a token of another zone.
    static CloudResult<ZoneChangeList> since(const std::optional<ChangeToken>& token, const StoredZone& zone);
    std::int64_t since() const { return since_; }

    void changed(std::int64_t seq, StoredRecord row);
    void deleted(std::int64_t seq, RecordID id, std::string type);
    // The page, its records made by `materialize`.
    CloudResult<ZoneChanges> finish(const std::function<CloudResult<Record>(StoredRecord)>& materialize);

private:
    explicit ZoneChangeList(const StoredZone& zone) : zone_(zone.id), zoneSeq_(zone.seq) {}

    struct Change {
        std::int64_t seq;
        std::optional<StoredRecord> row;
        std::pair<RecordID, std::string> tombstone;
    };
    std::int64_t zone_;
    std::int64_t zoneSeq_;
    std::int64_t since_ = 0;
    std::vector<Change> changes_;
};

// A database's zone changes since a token: zones changed or deleted, and in the shared database
// the zones its user lost (a removal) since the token, unless the user has the zone again.
class DatabaseChangeList {
public:
    // changeTokenExpired for a text that is no database change token.
    static CloudResult<DatabaseChangeList> since(const std::optional<ChangeToken>& token);
    std::int64_t changesSince() const { return changesSince_; }
    std::int64_t removalsSince() const { return removalsSince_; }

    void zone(ZoneID id, bool deleted);
    // A zone lost and not held again is deleted, also from the beginning: a caller starting
    // afresh may still keep a copy made before (when it accepted the share, or in an earlier
    // run), and one that keeps nothing ignores the deletion.
    void removal(std::int64_t id, const ZoneID& zone);
    // `newestChange`: the store's latest change number; `current`: in the shared database, the
    // zones the caller has now.
    DatabaseChanges finish(std::int64_t newestChange, const std::optional<std::vector<ZoneID>>& current);

private:
    DatabaseChangeList() = default;
    bool fromToken_ = false;
    std::int64_t changesSince_ = 0;
    std::int64_t removalsSince_ = 0;
    std::int64_t removalsUpTo_ = 0;
    DatabaseChanges out_;
};

}  // namespace vt::cloud
