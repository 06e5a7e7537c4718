// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Core/QueryPager.h"

#include "Cloud/Core/StoreTokens.h"
#include "Cloud/Values/NameValidation.h"

#include <algorithm>

namespace vt::cloud {


CloudResult<QueryPager> QueryPager::start(DatabaseScope scope, const Query& q, const std::optional<QueryCursor>& cursor,
                                          const StoredNames& names) {
    QueryPager pager(cursor ? cursor->query : q);
    const Query& query = pager.query_;
    if (!isValidName(query.recordType)) return CloudError(ErrorCode::invalidArguments, "invalid name: " + query.recordType);
    if ((query.equals && !isValidFieldKey(query.equals->first)) || (query.sortBy && !isValidFieldKey(*query.sortBy)))
        return CloudError(ErrorCode::invalidArguments, "invalid field name");
    pager.limit_ = (query.resultsLimit <= 0 || query.resultsLimit > CloudBackend::maximumQueryPage) ? CloudBackend::maximumQueryPage
                                                                                                    : query.resultsLimit;
    if (cursor) pager.cursorPosition_ = cursor->position;
    if (query.equals) {
        pager.wanted_ = query.equals->second;
        if (auto* ref = std::get_if<Reference>(&*pager.wanted_))
            ref->recordID.zoneID.ownerName = names.storedOwnerIn(scope, ref->recordID.zoneID.ownerName);
    }
    return pager;
}

std::optional<CloudError> QueryPager::enterZone(const StoredZone& zone) {
    zone_ = zone.id;
    if (cursorPosition_) {
        std::int64_t cursorZone = 0;
        if (!StoreTokens::parsePair(*cursorPosition_, query_.sortBy ? 's' : 'q', cursorZone, after_) || cursorZone != zone.id || after_ < 0)
            return CloudError(ErrorCode::invalidArguments, "the cursor belongs to another zone");
    }
    last_ = after_;
    const Reference* reference = wanted_ ? std::get_if<Reference>(&*wanted_) : nullptr;
    if (reference && reference->recordID.zoneID.zoneName == query_.zoneID.zoneName && reference->recordID.zoneID.ownerName == zone.owner)
        indexed_ = true;
    return std::nullopt;
}

bool QueryPager::offer(std::int64_t position, StoredRecord row, bool listed) {
    if (!query_.sortBy && static_cast<int>(matches_.size()) == limit_) {
        more_ = true;
        return false;
    }
    last_ = position;
    if (wanted_ && !FieldCodec::storedFieldEquals(row.fields, query_.equals->first, *wanted_)) return true;
    if (!listed) return true;
    std::optional<FieldCodec::SortKey> key;
    if (query_.sortBy) key = FieldCodec::storedSortKey(row.fields, *query_.sortBy);
    matches_.push_back({std::move(key), std::move(row)});
    return true;
}

CloudResult<QueryPage> QueryPager::finish(const std::function<CloudResult<Record>(StoredRecord)>& materialize) {
    QueryPage page;
    std::size_t begin = 0, end = matches_.size();
    if (query_.sortBy) {
        // Sorted: every match is ranked, and the cursor is a position in that ranking.
        std::stable_sort(matches_.begin(), matches_.end(),
                         [](const Match& a, const Match& b) { return FieldCodec::sortsBefore(a.key, b.key); });
        begin = std::min<std::size_t>(static_cast<std::size_t>(after_), matches_.size());
        end = std::min<std::size_t>(begin + static_cast<std::size_t>(limit_), matches_.size());
        if (end < matches_.size()) page.cursor = QueryCursor{query_, StoreTokens::pair('s', zone_, static_cast<std::int64_t>(end))};
    } else if (more_) {
        page.cursor = QueryCursor{query_, StoreTokens::pair('q', zone_, last_)};
    }
    for (auto i = begin; i < end; ++i) {
        auto record = materialize(std::move(matches_[i].row));
        if (!record) return record.error();
        page.records.push_back(std::move(*record));
    }
    return page;
}

}  // namespace vt::cloud
