// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Core/FieldCodec.h"
#include "Cloud/Core/StoreRules.h"
#include "Cloud/Core/StoredRecord.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vt::cloud {

// One page of a query, whatever store the rows come from. A store reads the rows of the query's
// record type in the order they were first saved (from `after()` when unsorted) and offers each;
// the pager compares, ranks, cuts the page and makes the cursor.
class QueryPager {
public:
    // The query a call runs (the cursor's own when there is one), checked; then where the page
    // starts. The cursor must be this zone's.
    static CloudResult<QueryPager> start(DatabaseScope scope, const Query& query, const std::optional<QueryCursor>& cursor,
                                         const StoredNames& names);
    // Once the zone is known: a cursor of another zone, or of the other kind, is refused.
    std::optional<CloudError> enterZone(const StoredZone& zone);

    const Query& query() const { return query_; }
    // The save-order position after which rows are read (0 for a sorted query: it ranks them all).
    std::int64_t after() const { return query_.sortBy ? 0 : after_; }
    // A reference into the queried zone itself, which a store may look up in its reference index
    // instead of reading every record of the type; the comparison still decides.
    const Reference* indexedReference() const { return indexed_ ? std::get_if<Reference>(&*wanted_) : nullptr; }

    // Offers a row read at save-order `position`; false once the page is full and reading can
    // stop. A row the caller may not see (`listed` false) only moves the position on.
    bool offer(std::int64_t position, StoredRecord row, bool listed = true);
    // The page, its records made by `materialize`.
    CloudResult<QueryPage> finish(const std::function<CloudResult<Record>(StoredRecord)>& materialize);

private:
    explicit QueryPager(Query query) : query_(std::move(query)) {}

    Query query_;
    std::optional<std::string> cursorPosition_;
    std::int64_t after_ = 0;
    int limit_ = 0;
    std::int64_t zone_ = 0;
    // The equality's value in its stored form (a reference with the real owner name).
    std::optional<FieldValue> wanted_;
    bool indexed_ = false;
    struct Match {
        std::optional<FieldCodec::SortKey> key;
        StoredRecord row;
    };
    std::vector<Match> matches_;
    std::int64_t last_ = 0;
    bool more_ = false;
};

}  // namespace vt::cloud
