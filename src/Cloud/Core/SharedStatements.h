// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Core/DirectoryEntry.h"
#include "Cloud/Core/FieldCodec.h"
#include "Cloud/Core/RecordSave.h"
#include "Cloud/Core/ShareRecords.h"
#include "Cloud/Core/StoreRules.h"
#include "Cloud/Core/StoredRecord.h"
#include "Cloud/Core/ZoneChangeList.h"
#include "Cloud/Values/PhoneNumber.h"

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

    // The zones a caller sees in a scope: the public database's one, its own private zones, or
    // the shared zones it accepted; nothing when the read failed. `participant` as above.
    template <class Db>
    static std::optional<std::vector<RecordZone>> readAllZones(Db& db, DatabaseScope scope, const StoredNames& names,
                                                              const std::string& participant) {
        std::string sql;
        switch (scope) {
        case DatabaseScope::publicScope: sql = "SELECT owner, name, share FROM zones WHERE scope = 1 AND CAST(? AS TEXT) <> ''"; break;
        case DatabaseScope::privateScope: sql = "SELECT owner, name, share FROM zones WHERE scope = 2 AND owner = ? ORDER BY id"; break;
        case DatabaseScope::sharedScope:
            sql = "SELECT z.owner, z.name, z.share FROM zones z JOIN share_participants p ON p.zone = z.id "
                  "WHERE z.scope = 2 AND p." + participant + " = ?1 AND p.acceptance = 2 AND z.owner <> ?1 ORDER BY z.id";
            break;
        }
        std::vector<RecordZone> zones;
        auto st = db.prepare(sql);
        st.bind(1, names.me());
        while (st.step()) {
            ZoneID id = names.clientZoneID(st.text(0), st.text(1));
            zones.push_back(RecordZone{id, st.isNull(2) ? std::nullopt : std::optional<RecordID>(RecordID(st.text(2), id))});
        }
        if (st.failed()) return std::nullopt;
        return zones;
    }

    // The zone's share with its participants in their order, each known by `identityOf` (a user
    // the directory does not know shows by record name alone); nothing when it is not shared.
    template <class Db, class IdentityOf>
    static std::optional<Share> loadShare(Db& db, const StoredZone& zone, const std::string& participant, IdentityOf&& identityOf) {
        auto st = db.prepare("SELECT token, tag, fields FROM shares WHERE zone = ?");
        st.bind(1, zone.id);
        if (!st.step()) return std::nullopt;
        Share share = ShareRecords::fromRow(zone.clientID, st.text(0), st.text(1), st.text(2),
                                            identityOf(zone.owner).value_or(ShareRecords::bareIdentity(zone.owner)));
        auto ps = db.prepare("SELECT " + participant + ", role, permission, acceptance FROM share_participants WHERE zone = ? ORDER BY position");
        ps.bind(1, zone.id);
        while (ps.step())
            share.participants.push_back(ShareRecords::participant(identityOf(ps.text(0)).value_or(ShareRecords::bareIdentity(ps.text(0))),
                                                                   static_cast<int>(ps.integer(1)), static_cast<int>(ps.integer(2)),
                                                                   static_cast<int>(ps.integer(3))));
        return share;
    }

    // A user the directory knows, with the "email, given, family, phone" of its entry's row when
    // it has one.
    template <class St>
    static UserIdentity directoryIdentity(const std::string& recordName, const St* entry) {
        UserIdentity identity = ShareRecords::bareIdentity(recordName);
        identity.hasiCloudAccount = true;
        if (entry) {
            identity.emailAddress = entry->text(0);
            identity.givenName = entry->text(1);
            identity.familyName = entry->text(2);
            identity.phoneNumber = entry->text(3);
        }
        return identity;
    }

    // The zone leaves `user`'s shared database: a deletion in that user's database changes.
    template <class Db>
    static void noteRemoved(Db& db, const std::string& user, const StoredZone& zone, const std::string& participant) {
        auto st = db.prepare("INSERT INTO shared_zone_removals (" + participant + ", owner, name) VALUES (?, ?, ?)");
        st.bind(1, user).bind(2, zone.owner).bind(3, zone.clientID.zoneName).run();
    }

    // Ends the zone's share: those who accepted it lose the zone.
    template <class Db>
    static void endShare(Db& db, const StoredZone& zone, const std::string& participant) {
        std::vector<std::string> accepted;
        auto ps = db.prepare("SELECT " + participant + " FROM share_participants WHERE zone = ? AND acceptance = 2");
        ps.bind(1, zone.id);
        while (ps.step()) accepted.push_back(ps.text(0));
        for (const auto& user : accepted) noteRemoved(db, user, zone, participant);
        auto clear = db.prepare("DELETE FROM share_participants WHERE zone = ?");
        clear.bind(1, zone.id).run();
        auto drop = db.prepare("DELETE FROM shares WHERE zone = ?");
        drop.bind(1, zone.id).run();
        auto unref = db.prepare("UPDATE zones SET share = NULL WHERE id = ?");
        unref.bind(1, zone.id).run();
    }

    // The signed-in user as a store first meets it: its user row and its private default zone.
    template <class Db>
    static void enterUser(Db& db, const std::string& me, const std::string& userName) {
        auto user = db.prepare("INSERT INTO users (record_name, name) VALUES (?, ?) ON CONFLICT DO NOTHING");
        user.bind(1, me).bind(2, userName).run();
        auto zone = db.prepare("INSERT INTO zones (scope, owner, name) VALUES (?, ?, ?) ON CONFLICT DO NOTHING");
        zone.bind(1, StoredNames::storedPrivate).bind(2, me).bind(3, std::string_view(defaultZoneName)).run();
    }

    // The directory entry the settings give (an empty one keeps what the directory knows).
    template <class Db>
    static void writeDirectoryEntry(Db& db, const std::string& me, const DirectoryEntry& entry) {
        if (!entry.empty()) {
            auto known = db.prepare(
                "INSERT INTO identities (record_name, email, given, family, phone) VALUES (?, ?, ?, ?, ?) ON CONFLICT (record_name) "
                "DO UPDATE SET email = EXCLUDED.email, given = EXCLUDED.given, family = EXCLUDED.family, phone = EXCLUDED.phone");
            known.bind(1, me).bind(2, entry.emailAddress).bind(3, entry.givenName()).bind(4, entry.familyName())
                .bind(5, normalizedPhoneNumber(entry.phoneNumber)).run();
        } else {
            auto bare = db.prepare("INSERT INTO identities (record_name, email, given, family) VALUES (?, '', '', '') ON CONFLICT DO NOTHING");
            bare.bind(1, me).run();
        }
    }

    // A record row's "tag, fields, created, creator, modified, modifier", read from `tagColumn` on.
    template <class St>
    static Record::ServerState serverState(const St& st, int tagColumn) {
        return {st.text(tagColumn), FieldCodec::dateOf(st.real(tagColumn + 2)), FieldCodec::dateOf(st.real(tagColumn + 4)),
                RecordID(st.text(tagColumn + 3)), RecordID(st.text(tagColumn + 5))};
    }

    // The zone's saved records and tombstones past the list's position, as many as it reads.
    template <class Db>
    static void readZoneChanges(Db& db, const StoredZone& zone, ZoneChangeList& list) {
        auto st = db.prepare(
            "SELECT seq, name, type, tag, fields, created, creator, modified, modifier FROM records WHERE zone = ? AND seq > ? ORDER BY seq LIMIT ?");
        st.bind(1, zone.id).bind(2, list.since()).bind(3, ZoneChangeList::readLimit);
        while (st.step()) list.changed(st.integer(0), {st.text(2), RecordID(st.text(1), zone.clientID), st.text(4), serverState(st, 3)});
        auto tb = db.prepare("SELECT seq, name, type FROM tombstones WHERE zone = ? AND seq > ? ORDER BY seq LIMIT ?");
        tb.bind(1, zone.id).bind(2, list.since()).bind(3, ZoneChangeList::readLimit);
        while (tb.step()) list.deleted(tb.integer(0), RecordID(tb.text(1), zone.clientID), tb.text(2));
    }

    // The zone changes of the caller's private database, or of the shared zones it has accepted,
    // past the list's position; in the shared database also the zones it lost and those it has
    // now. `participant` is the column naming the user in share_participants and
    // shared_zone_removals (a fixed word of the dialect, never user text).
    template <class Db>
    static DatabaseChanges readDatabaseChanges(Db& db, DatabaseScope scope, const StoredNames& names, DatabaseChangeList& list,
                                               const std::string& participant) {
        const std::string sql = scope == DatabaseScope::privateScope
            ? "SELECT id, owner, name, deleted FROM db_changes WHERE id > ?1 AND scope = 2 AND owner = ?2 ORDER BY id"
            : "SELECT c.id, c.owner, c.name, c.deleted FROM db_changes c WHERE c.id > ?1 AND c.scope = 2 AND c.owner <> ?2 "
              "AND EXISTS (SELECT 1 FROM zones z JOIN share_participants p ON p.zone = z.id WHERE z.scope = 2 AND z.owner = c.owner "
              "AND z.name = c.name AND p." + participant + " = ?2 AND p.acceptance = 2) ORDER BY c.id";
        auto st = db.prepare(sql);
        st.bind(1, list.changesSince()).bind(2, names.me());
        while (st.step()) list.zone(names.clientZoneID(st.text(1), st.text(2)), st.integer(3) != 0);
        std::optional<std::vector<ZoneID>> current;
        if (scope == DatabaseScope::sharedScope) {
            auto removed = db.prepare("SELECT id, owner, name FROM shared_zone_removals WHERE id > ? AND " + participant + " = ? ORDER BY id");
            removed.bind(1, list.removalsSince()).bind(2, names.me());
            while (removed.step()) list.removal(removed.integer(0), names.clientZoneID(removed.text(1), removed.text(2)));
            auto again = db.prepare("SELECT z.owner, z.name FROM zones z JOIN share_participants p ON p.zone = z.id WHERE p." + participant +
                                    " = ? AND p.acceptance = 2");
            again.bind(1, names.me());
            current.emplace();
            while (again.step()) current->push_back(names.clientZoneID(again.text(0), again.text(1)));
        }
        auto top = db.prepare("SELECT COALESCE(MAX(id), 0) FROM db_changes");
        return list.finish(top.step() ? top.integer(0) : list.changesSince(), current);
    }

    // A record's row in the zone, read by `select` ("SELECT type, tag, fields, created, creator,
    // modified, modifier" of the record by zone and name, the dialect's way).
    template <class Db>
    static std::optional<StoredRecord> readRecord(Db& db, const char* select, const StoredZone& zone, const std::string& name) {
        auto st = db.prepare(select);
        st.bind(1, zone.id).bind(2, name);
        if (!st.step()) return std::nullopt;
        return StoredRecord{st.text(0), RecordID(name, zone.clientID), st.text(2), serverState(st, 1)};
    }

    // The row a save replaces, read by `select` ("SELECT tag, fields, created, creator" of the
    // record by zone and name, the dialect's way).
    template <class Db>
    static std::optional<RecordSave::Existing> existing(Db& db, const char* select, std::int64_t zone, const std::string& name) {
        auto st = db.prepare(select);
        st.bind(1, zone).bind(2, name);
        if (!st.step()) return std::nullopt;
        return RecordSave::Existing{st.text(0), st.text(1), st.real(2), st.text(3)};
    }

    // The record's row as `save` planned it, written by `modifier` with the zone's next sequence
    // number `seq`, or with none where the store numbers changes itself; an existing row is
    // updated in place.
    template <class Db>
    static void writeRecord(Db& db, std::int64_t zone, const std::string& name, const std::string& type, const RecordSave& save,
                            const std::string& tag, double stamp, const std::string& modifier, std::optional<std::int64_t> seq) {
        const std::string encoded = FieldCodec::encode(save.fields, [](const std::string& o) { return o; });
        if (save.exists) {
            auto up = db.prepare(seq ? "UPDATE records SET type = ?, tag = ?, fields = ?, modified = ?, modifier = ?, seq = ? WHERE zone = ? AND name = ?"
                                     : "UPDATE records SET type = ?, tag = ?, fields = ?, modified = ?, modifier = ? WHERE zone = ? AND name = ?");
            up.bind(1, type).bind(2, tag).bind(3, encoded).bind(4, stamp).bind(5, modifier);
            int next = 6;
            if (seq) up.bind(next++, *seq);
            up.bind(next, zone).bind(next + 1, name).run();
        } else {
            auto in = db.prepare(seq ? "INSERT INTO records (zone, name, type, tag, fields, created, creator, modified, modifier, seq) VALUES (?,?,?,?,?,?,?,?,?,?)"
                                     : "INSERT INTO records (zone, name, type, tag, fields, created, creator, modified, modifier) VALUES (?,?,?,?,?,?,?,?,?)");
            in.bind(1, zone).bind(2, name).bind(3, type).bind(4, tag).bind(5, encoded).bind(6, save.created).bind(7, save.creator)
                .bind(8, stamp).bind(9, modifier);
            if (seq) in.bind(10, *seq);
            in.run();
        }
    }

    // What a written record leaves behind in a store that does not clear it itself: a replaced
    // row's deleteSelf edges and reference index entries (indexFields writes them anew), and a
    // tombstone of the name.
    template <class Db>
    static void clearReplacedRows(Db& db, std::int64_t zone, const std::string& name, bool replaced) {
        if (replaced) {
            auto clearRefs = db.prepare("DELETE FROM record_refs WHERE zone = ? AND name = ?");
            clearRefs.bind(1, zone).bind(2, name).run();
            auto clearIndex = db.prepare("DELETE FROM record_references WHERE zone = ? AND name = ?");
            clearIndex.bind(1, zone).bind(2, name).run();
        }
        auto tomb = db.prepare("DELETE FROM tombstones WHERE zone = ? AND name = ?");
        tomb.bind(1, zone).bind(2, name).run();
    }

    // The reference index queries read: one target per field (FieldCodec::indexedReferences).
    template <class Db>
    static void indexReferences(Db& db, std::int64_t zone, const std::string& name, const Record::Fields& fields,
                                const std::string& zoneName, const std::string& storedOwner) {
        for (const auto& [field, target] : FieldCodec::indexedReferences(fields, zoneName, storedOwner)) {
            auto ix = db.prepare("INSERT INTO record_references (zone, name, field, target) VALUES (?, ?, ?, ?) "
                                 "ON CONFLICT (zone, name, field) DO UPDATE SET target = EXCLUDED.target");
            ix.bind(1, zone).bind(2, name).bind(3, field).bind(4, target).run();
        }
    }

    // The rows read from a record's fields after writeRecord: its reference index, its deleteSelf
    // edges (only inside its own zone, where the cascade applies) and the blobs it lists, each of
    // which `listed` also sees.
    template <class Db, class Listed>
    static void indexFields(Db& db, std::int64_t zone, const RecordID& id, const std::string& storedOwner, const Record::Fields& fields,
                            Listed&& listed) {
        indexReferences(db, zone, id.recordName, fields, id.zoneID.zoneName, storedOwner);
        for (const auto& [key, value] : fields) {
            if (const Asset* a = std::get_if<Asset>(&value)) {
                auto ra = db.prepare("INSERT INTO record_assets (zone, name, hash) VALUES (?, ?, ?) ON CONFLICT DO NOTHING");
                ra.bind(1, zone).bind(2, id.recordName).bind(3, a->contentHash()).run();
                listed(*a);
            } else if (const Reference* r = std::get_if<Reference>(&value)) {
                if (r->action == Reference::Action::deleteSelf && r->recordID.zoneID.zoneName == id.zoneID.zoneName &&
                    r->recordID.zoneID.ownerName == storedOwner) {
                    auto rr = db.prepare("INSERT INTO record_refs (zone, name, target) VALUES (?, ?, ?) ON CONFLICT DO NOTHING");
                    rr.bind(1, zone).bind(2, id.recordName).bind(3, r->recordID.recordName).run();
                }
            }
        }
    }

    // Deletes the record and whatever points at it with deleteSelf (RecordSave::deleteCascading),
    // each through `removeRow` (name, sequence number of its tombstone; false when it is not
    // there); answers the zone's sequence number after them.
    template <class Db, class RemoveRow>
    static std::int64_t deleteCascading(Db& db, std::int64_t zone, const std::string& name, std::int64_t seq, RemoveRow&& removeRow) {
        return RecordSave::deleteCascading(
            name, seq,
            [&](const std::string& target) {
                std::vector<std::string> names;
                auto refs = db.prepare("SELECT name FROM record_refs WHERE zone = ? AND target = ?");
                refs.bind(1, zone).bind(2, target);
                while (refs.step()) names.push_back(refs.text(0));
                return names;
            },
            removeRow);
    }

    // A record's row goes and its tombstone is written through `tombstoneUpsert` (zone, name,
    // type, seq); false when there is no such record.
    template <class Db>
    static bool deleteRow(Db& db, std::int64_t zone, const std::string& doomed, std::int64_t next, const char* tombstoneUpsert) {
        auto type = db.prepare("SELECT type FROM records WHERE zone = ? AND name = ?");
        type.bind(1, zone).bind(2, doomed);
        if (!type.step()) return false;
        std::string recordType = type.text(0);
        auto del = db.prepare("DELETE FROM records WHERE zone = ? AND name = ?");
        del.bind(1, zone).bind(2, doomed).run();
        auto tomb = db.prepare(tombstoneUpsert);
        tomb.bind(1, zone).bind(2, doomed).bind(3, recordType).bind(4, next).run();
        return true;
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

// A store's share rows through its connection, in the statements both dialects read alike;
// `participant` names the user column of share_participants and shared_zone_removals (a fixed
// word of the dialect, never user text). The store adds its transaction, its directory, its
// notes of changes, and how a participant joins and leaves.
template <class Db>
class StatementShareStorage : public ShareStorage {
public:
    StatementShareStorage(Db& db, const StoredNames& names, std::string participant)
        : db_(db), names_(names), participant_(std::move(participant)) {}

    std::optional<Share> load(const StoredZone& zone) override {
        return SharedStatements::loadShare(db_, zone, participant_, [this](const std::string& user) { return identity(user); });
    }
    CloudResult<StoredZone> zoneOfToken(const std::string& token) override {
        auto st = db_.prepare("SELECT z.id, z.owner, z.name, z.seq, z.share FROM shares s JOIN zones z ON z.id = s.zone WHERE s.token = ?");
        st.bind(1, token);
        if (!st.step()) return CloudError(ErrorCode::unknownItem, "no share has this URL");
        StoredZone zone;
        zone.id = st.integer(0);
        zone.owner = st.text(1);
        zone.clientID = names_.clientZoneID(zone.owner, st.text(2));
        zone.seq = st.integer(3);
        if (!st.isNull(4)) zone.share = st.text(4);
        return zone;
    }
    std::optional<std::string> shareTag(const StoredZone& zone) override {
        auto st = db_.prepare("SELECT tag FROM shares WHERE zone = ?");
        st.bind(1, zone.id);
        if (!st.step()) return std::nullopt;
        return st.text(0);
    }
    std::vector<Participation> participants(const StoredZone& zone) override {
        std::vector<Participation> out;
        auto st = db_.prepare("SELECT " + participant_ + ", acceptance FROM share_participants WHERE zone = ?");
        st.bind(1, zone.id);
        while (st.step()) out.push_back({st.text(0), static_cast<int>(st.integer(1))});
        return out;
    }
    void removeParticipant(const StoredZone& zone, const std::string& user) override {
        auto st = db_.prepare("DELETE FROM share_participants WHERE zone = ? AND " + participant_ + " = ?");
        st.bind(1, zone.id).bind(2, user).run();
    }
    void putParticipant(const StoredZone& zone, const std::string& user, int position, ShareParticipant::Permission permission) override {
        auto st = db_.prepare("INSERT INTO share_participants (zone, " + participant_ + ", position, role, permission, acceptance) "
                              "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (zone, " + participant_ +
                              ") DO UPDATE SET position = excluded.position, permission = excluded.permission");
        st.bind(1, zone.id).bind(2, user).bind(3, position).bind(4, static_cast<int>(ShareParticipant::Role::privateUser))
            .bind(5, static_cast<int>(permission)).bind(6, static_cast<int>(ShareParticipant::AcceptanceStatus::pending)).run();
    }
    void noteRemoved(const std::string& user, const StoredZone& zone) override {
        SharedStatements::noteRemoved(db_, user, zone, participant_);
    }
    void endShare(const StoredZone& zone) override { SharedStatements::endShare(db_, zone, participant_); }

protected:
    // A new share row refers its zone to the zone-wide share.
    void referToShare(const StoredZone& zone) {
        auto ref = db_.prepare("UPDATE zones SET share = ? WHERE id = ?");
        ref.bind(1, std::string_view(Share::zoneWideShareRecordName)).bind(2, zone.id).run();
    }

    Db& db_;
    const StoredNames& names_;
    const std::string participant_;
};

}  // namespace vt::cloud
