// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Core/RecordSave.h"
#include "Cloud/Core/StoreRules.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vt::cloud {

// Statements on the tables both stores lay out alike, whose text either dialect reads the same:
// `Db` is a store's connection (prepare, bind, step, integer, text, isNull).
struct SharedStatements {
    template <class Db>
    static std::optional<StoredZone> findZone(Db& db, int storedScope, const std::string& storedOwner, const std::string& name) {
        auto st = db.prepare("SELECT id, seq, share FROM zones WHERE scope = ? AND owner = ? AND name = ?");
        st.bind(1, storedScope).bind(2, storedOwner).bind(3, name);
        if (!st.step()) return std::nullopt;
        StoredZone row;
        row.id = st.integer(0);
        row.seq = st.integer(1);
        if (!st.isNull(2)) row.share = st.text(2);
        return row;
    }

    // Deletes the record and whatever points at it with deleteSelf (RecordSave::deleteCascading),
    // leaving a tombstone for each through `tombstoneUpsert` (zone, name, type, seq); answers the
    // zone's sequence number after them.
    template <class Db>
    static std::int64_t deleteCascading(Db& db, std::int64_t zone, const std::string& name, std::int64_t seq,
                                        const char* tombstoneUpsert) {
        return RecordSave::deleteCascading(
            name, seq,
            [&](const std::string& target) {
                std::vector<std::string> names;
                auto refs = db.prepare("SELECT name FROM record_refs WHERE zone = ? AND target = ?");
                refs.bind(1, zone).bind(2, target);
                while (refs.step()) names.push_back(refs.text(0));
                return names;
            },
            [&](const std::string& doomed, std::int64_t next) {
                auto type = db.prepare("SELECT type FROM records WHERE zone = ? AND name = ?");
                type.bind(1, zone).bind(2, doomed);
                if (!type.step()) return false;
                std::string recordType = type.text(0);
                auto del = db.prepare("DELETE FROM records WHERE zone = ? AND name = ?");
                del.bind(1, zone).bind(2, doomed).run();
                auto tomb = db.prepare(tombstoneUpsert);
                tomb.bind(1, zone).bind(2, doomed).bind(3, recordType).bind(4, next).run();
                return true;
            });
    }
};

// A store's zone rows as StoreRules reads them, through its connection. `participantPermission`
// is the dialect's "SELECT permission FROM share_participants WHERE zone = ? AND <user> = ? AND
// acceptance = 2".
template <class Db>
class StatementZoneStorage final : public ZoneStorage {
public:
    StatementZoneStorage(Db& db, const char* participantPermission) : db_(db), participantPermission_(participantPermission) {}

    std::optional<StoredZone> findZone(int storedScope, const std::string& storedOwner, const std::string& name) override {
        return SharedStatements::findZone(db_, storedScope, storedOwner, name);
    }
    std::optional<ShareParticipant::Permission> acceptedPermission(std::int64_t zone, const std::string& user) override {
        auto st = db_.prepare(participantPermission_);
        st.bind(1, zone).bind(2, user);
        if (!st.step()) return std::nullopt;
        return static_cast<ShareParticipant::Permission>(st.integer(0));
    }

private:
    Db& db_;
    const char* participantPermission_;
};

}  // namespace vt::cloud
