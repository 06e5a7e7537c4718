// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cloud/Core/ZoneChangeList.h"

#include "Cloud/Core/StoreTokens.h"

#include <algorithm>

namespace vt::cloud {


// Collects the changes a store has read and makes them an answer with the token to ask with next
// time. since reads the caller's token, the store then adds what lies past its numbers, and finish
// puts the lists in order and writes the new token. finish moves the collected rows out, so a list
// serves one answer. Zone tokens are "z<zone>:<seq>", database tokens "d<removal>:<change>".
CloudResult<ZoneChangeList> ZoneChangeList::since(const std::optional<ChangeToken>& token, const StoredZone& zone) {
    ZoneChangeList list(zone);
    if (token) {
        std::int64_t tokenZone = 0;
        if (!StoreTokens::parsePair(token->data, 'z', tokenZone, list.since_) || tokenZone != zone.id)
            return CloudError(ErrorCode::changeTokenExpired, "the change token is from another zone");
    }
    return list;
}

void ZoneChangeList::changed(std::int64_t seq, StoredRecord row) { changes_.push_back({seq, std::move(row), {}}); }

void ZoneChangeList::deleted(std::int64_t seq, RecordID id, std::string type) {
    changes_.push_back({seq, std::nullopt, {std::move(id), std::move(type)}});
}

CloudResult<ZoneChanges> ZoneChangeList::finish(const std::function<CloudResult<Record>(StoredRecord)>& materialize) {
    std::sort(changes_.begin(), changes_.end(), [](const Change& a, const Change& b) { return a.seq < b.seq; });
    ZoneChanges out;
    // With everything on this page the token goes to the zone's own number, even when no change
    // was read.
    std::int64_t upTo = zoneSeq_;
    // With 401 changes numbered 1 to 401, the page keeps 1 to 400 and the token ends in 400, so
    // the next request begins at 401.
    if (changes_.size() > static_cast<std::size_t>(pageSize)) {
        changes_.resize(pageSize);
        out.moreComing = true;
        upTo = changes_.back().seq;
    }
    for (auto& change : changes_) {
        if (!change.row) {
            out.deleted.push_back(std::move(change.tombstone));
            continue;
        }
        auto record = materialize(std::move(*change.row));
        // One record that fails ends the whole list without a token, so the caller's old token
        // still covers these changes.
        if (!record) return record.error();
        out.changed.push_back(std::move(*record));
    }
    out.token = ChangeToken{StoreTokens::pair('z', zone_, upTo)};
    return out;
}

CloudResult<DatabaseChangeList> DatabaseChangeList::since(const std::optional<ChangeToken>& token) {
    DatabaseChangeList list;
    // "d<removal>:<change>": the shared database also lists the zones its user lost.
    if (token && !StoreTokens::parsePair(token->data, 'd', list.removalsSince_, list.changesSince_))
        return CloudError(ErrorCode::changeTokenExpired, "not a database change token");
    list.fromToken_ = token.has_value();
    list.removalsUpTo_ = list.removalsSince_;
    return list;
}

void DatabaseChangeList::zone(ZoneID id, bool deleted) { (deleted ? out_.deletedZones : out_.changedZones).push_back(std::move(id)); }

void DatabaseChangeList::removal(std::int64_t id, const ZoneID& zone) {
    if (std::find(out_.deletedZones.begin(), out_.deletedZones.end(), zone) == out_.deletedZones.end())
        out_.deletedZones.push_back(zone);
    // The number counts even for a zone already listed, or the next token would bring the same
    // removal again.
    removalsUpTo_ = std::max(removalsUpTo_, id);
}

DatabaseChanges DatabaseChangeList::finish(std::int64_t newestChange, const std::optional<std::vector<ZoneID>>& current) {
    if (current) {
        // A zone the caller rejoined after losing it is changed, not deleted. From the beginning
        // every zone held now is listed anyway, so holding it is enough.
        auto contains = [](const std::vector<ZoneID>& list, const ZoneID& z) { return std::find(list.begin(), list.end(), z) != list.end(); };
        std::erase_if(out_.deletedZones,
                      [&](const ZoneID& z) { return contains(*current, z) && (!fromToken_ || contains(out_.changedZones, z)); });
        // Runs after the erase above, which needs changedZones whole: a zone in both lists stays
        // changed when it is held now and stays deleted when it is not.
        std::erase_if(out_.changedZones, [&](const ZoneID& z) { return contains(out_.deletedZones, z); });
    }
    // Neither number falls behind the caller's token, even when newestChange is lower.
    out_.token = ChangeToken{StoreTokens::pair('d', removalsUpTo_, std::max(newestChange, changesSince_))};
    return std::move(out_);
}

}  // namespace vt::cloud
