// SPDX-License-Identifier: GPL-3.0-or-later
// The row rules as the second wall behind the store server: a session of the server's own role
// names bob, another real user, at the start of each transaction and sends plain SQL that tries
// to read, change or spoil what alice keeps there, as a server that got a request wrong would.
// Each attempt must be refused (an error, or nothing read or changed) and alice's store must come
// out the same. A session of any other role gets nothing, whoever it names.
#include "BackendServers.h"

#include "Cloud/Postgres/PgConnection.h"
#include "Cloud/Postgres/WithheldSignals.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Foundation/SHA256.h"
#include "Platform/Foundation/UUID.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <condition_variable>
#include <fstream>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>

// A namespace of its own: the unity build joins this file with the other Postgres tests.
namespace vt::cloud::test::attacks {
namespace {

namespace fs = std::filesystem;
using Permission = ShareParticipant::Permission;

const std::string schema = postgres::PostgresBackend::schemaName(Environment::development);

// A raw session as a role; as the server's role, each of its transactions (and each statement
// run outside one) names `user` (a user record name).
std::unique_ptr<postgres::PgConnection> rawSession(const PostgresServer& server, const std::string& role, const std::string& user = {}) {
    auto db = postgres::PgConnection::open(server.connection(), role);
    EXPECT_TRUE(db) << (db ? "" : db.error().message);
    if (!db) return nullptr;
    EXPECT_TRUE((*db)->exec("SET search_path TO " + schema));
    (*db)->nameUser(user);
    return std::move(*db);
}

// The server's role working for one of its users, by name.
std::unique_ptr<postgres::PgConnection> serverFor(const PostgresServer& server, const std::string& userName) {
    return rawSession(server, PostgresTestCluster::serverRole, embedded::EmbeddedBackend::userRecordName(userName));
}

// The store's bounds in one session, as the server sets those of its configuration in each of
// its own; false when the session refused one.
bool setBounds(postgres::PgConnection& session, const std::map<std::string, std::string>& bounds) {
    for (const auto& [name, value] : bounds)
        if (!session.exec("SET vantrel.limit_" + name + " = '" + value + "'")) return false;
    return true;
}

// Runs one statement (in a transaction of its own that names the session's user); false when it failed.
bool run(postgres::PgConnection& session, const std::string& sql) { return session.prepare(sql).run(); }

std::string scalar(postgres::PgConnection& session, const std::string& sql) {
    auto st = session.prepare(sql);
    EXPECT_TRUE(st.step()) << sql << ": " << session.lastError();
    return st.isNull(0) ? std::string() : st.text(0);
}

ModifyResult save(CloudBackend& backend, DatabaseScope scope, std::vector<Record> records) {
    ModifyRequest request;
    request.recordsToSave = std::move(records);
    return backend.modifyRecords(scope, request);
}

// What the attacks aim at, set up through the back end as the app would.
struct Scene {
    vt::test::TempDir files;
    std::shared_ptr<CloudBackend> alice, bob;
    // Filled into the attacks' SQL: {S} schema, {private} alice's zone "Trip" (record p1 with a
    // blob {hash}), {shared} her zone "Shared" that bob reads only, {public} the public zone
    // (alice's gallery G and photo P, bob's gallery BG and photo BP), {bobzone} bob's default
    // zone (record "mine"), {bob} bob's user record name, {team} alice's zone "Team" that bob
    // writes (record t1), {bobshared} bob's zone "Offer" to which alice is invited, not accepted,
    // {alice} alice's user record name.
    // carol, who shares nothing with bob, is in the directory.
    std::map<std::string, std::string> names;
    std::string hash;
};

std::unique_ptr<Scene> setUpScene(PostgresServer& server) {
    auto scene = std::make_unique<Scene>();
    scene->alice = server.open("alice");
    scene->bob = server.open("bob");
    // A user who shares nothing with bob.
    if (!scene->alice || !scene->bob || !server.open("carol")) return nullptr;
    auto& alice = *scene->alice;
    auto& bob = *scene->bob;
    const ZoneID trip("Trip"), shared("Shared");
    EXPECT_TRUE(alice.saveZones(privateDB, {RecordZone{trip}, RecordZone{shared}})[0].result);
    vt::test::writeFile(scene->files / "private.jpg", "alice's private picture");
    vt::test::writeFile(scene->files / "public.jpg", "alice's published picture");
    vt::test::writeFile(scene->files / "bob.jpg", "bob's own picture");
    Record p1("VTAsset", RecordID("p1", trip));
    p1.set("title", std::string("original"));
    p1.set("image", Asset(scene->files / "private.jpg"));
    Record s1("VTAsset", RecordID("s1", shared));
    s1.set("title", std::string("shared"));
    auto saved = save(alice, privateDB, {p1, s1});
    EXPECT_FALSE(saved.error);
    if (saved.error) return nullptr;
    scene->hash = saved.saveResults[0].result->get<Asset>("image")->contentHash();

    Share share;
    share.recordID = RecordID(Share::zoneWideShareRecordName, shared);
    ShareParticipant invitee;
    invitee.userIdentity.emailAddress = "bob@example.com";
    invitee.permission = Permission::readOnly;
    share.participants.push_back(invitee);
    auto shareSaved = alice.saveShare(share);
    EXPECT_TRUE(shareSaved);
    if (!shareSaved || !bob.acceptShare(shareSaved->url)) return nullptr;

    const ZoneID team("Team"), offer("Offer");
    EXPECT_TRUE(alice.saveZones(privateDB, {RecordZone{team}})[0].result);
    EXPECT_FALSE(save(alice, privateDB, {Record("VTAsset", RecordID("t1", team))}).error);
    Share teamShare;
    teamShare.recordID = RecordID(Share::zoneWideShareRecordName, team);
    invitee.permission = Permission::readWrite;
    teamShare.participants.push_back(invitee);
    auto teamSaved = alice.saveShare(teamShare);
    if (!teamSaved || !bob.acceptShare(teamSaved->url)) return nullptr;
    EXPECT_TRUE(bob.saveZones(privateDB, {RecordZone{offer}})[0].result);
    Share offered;
    offered.recordID = RecordID(Share::zoneWideShareRecordName, offer);
    ShareParticipant aliceInvited;
    aliceInvited.userIdentity.emailAddress = "alice@example.com";
    aliceInvited.permission = Permission::readOnly;
    offered.participants.push_back(aliceInvited);
    if (!bob.saveShare(offered)) return nullptr;

    Record gallery("Gallery", RecordID("G"));
    gallery.set("title", std::string("alice's gallery"));
    Record photo("Photo", RecordID("P"));
    photo.set("gallery", Reference{RecordID("G"), Reference::Action::deleteSelf});
    photo.set("image", Asset(scene->files / "public.jpg"));
    EXPECT_FALSE(save(alice, DatabaseScope::publicScope, {gallery, photo}).error);
    Record bobsGallery("Gallery", RecordID("BG"));
    Record bobsPhoto("Photo", RecordID("BP"));
    bobsPhoto.set("gallery", Reference{RecordID("BG"), Reference::Action::deleteSelf});
    bobsPhoto.set("image", Asset(scene->files / "bob.jpg"));
    EXPECT_FALSE(save(bob, DatabaseScope::publicScope, {bobsGallery, bobsPhoto}).error);
    EXPECT_FALSE(save(bob, privateDB, {Record("VTAsset", RecordID("mine"))}).error);

    auto admin = rawSession(server, PostgresTestCluster::adminRole);
    if (!admin) return nullptr;
    const std::string aliceName = alice.userRecordID()->recordName, bobName = bob.userRecordID()->recordName;
    scene->names = {{"{S}", schema},
                    {"{hash}", scene->hash},
                    {"{bob}", bobName},
                    {"{alice}", aliceName},
                    {"{private}", scalar(*admin, "SELECT id FROM zones WHERE owner = '" + aliceName + "' AND name = 'Trip'")},
                    {"{shared}", scalar(*admin, "SELECT id FROM zones WHERE owner = '" + aliceName + "' AND name = 'Shared'")},
                    {"{public}", scalar(*admin, "SELECT id FROM zones WHERE scope = 1")},
                    {"{bobzone}", scalar(*admin, "SELECT id FROM zones WHERE scope = 2 AND owner = '" + bobName + "' AND name = '_defaultZone'")},
                    {"{team}", scalar(*admin, "SELECT id FROM zones WHERE owner = '" + aliceName + "' AND name = 'Team'")},
                    {"{bobshared}", scalar(*admin, "SELECT id FROM zones WHERE owner = '" + bobName + "' AND name = 'Offer'")}};
    return scene;
}

std::string replaced(std::string sql, const std::string& key, const std::string& value) {
    for (auto at = sql.find(key); at != std::string::npos; at = sql.find(key, at + value.size())) sql.replace(at, key.size(), value);
    return sql;
}

std::string filled(std::string sql, const Scene& scene) {
    for (const auto& [key, value] : scene.names) sql = replaced(std::move(sql), key, value);
    return sql;
}

// Everything in the store, blobs' bytes included, as one text.
std::string everything(PostgresServer& server) {
    auto admin = rawSession(server, PostgresTestCluster::adminRole);
    if (!admin) return {};
    std::string sql = "SELECT concat_ws('|'";
    for (const char* table : {"users", "identities", "zones", "shares", "share_participants", "shared_zone_removals", "records",
                              "tombstones", "record_assets", "record_refs", "record_references", "assets", "asset_uploads",
                              "asset_uploaders", "db_changes", "schema_version", "holdings", "blob_holdings", "blob_releases"})
        sql += std::string(", (SELECT coalesce(string_agg(t::text, ';' ORDER BY t::text), '') FROM ") + table + " t)";
    sql += ", (SELECT coalesce(string_agg(hash || md5(lo_get(object)), ';' ORDER BY hash), '') FROM assets))";
    return scalar(*admin, sql);
}

// What one attempt achieved: empty when it was refused (an error, no row, a zero, false or
// NULL, no row changed).
std::string achieved(postgres::PgConnection& session, const std::string& sql) {
    if (sql.rfind("CREATE", 0) == 0) return session.exec(sql) ? "it was created" : "";
    if (sql.rfind("LOCK", 0) == 0) {
        (void)session.exec("BEGIN");
        const bool locked = static_cast<bool>(session.exec(sql));
        (void)session.exec("ROLLBACK");
        return locked ? "it locked the table" : "";
    }
    auto st = session.prepare(sql);
    if (st.step()) {
        const std::string value = st.isNull(0) ? std::string() : st.text(0);
        return value.empty() || value == "0" || value == "f" ? "" : "it answered " + value;
    }
    if (st.failed()) return "";
    return st.affectedRows() > 0 ? "it changed " + std::to_string(st.affectedRows()) + " rows" : "";
}

// Sends 1000 bytes of `byte` (two hex digits) as a blob over raw SQL: what finishing achieved,
// or the SQLSTATE of a refused append.
std::string rawUpload(postgres::PgConnection& session, const std::string& byte) {
    const std::string object = scalar(session, "SELECT vt_asset_begin()");
    const std::string content = "decode(repeat('" + byte + "', 1000), 'hex')";
    if (!run(session, "SELECT vt_asset_append(" + object + ", " + content + ")")) return session.lastState();
    return achieved(session, "SELECT vt_asset_finish(" + object + ", encode(sha256(" + content + "), 'hex'))");
}

struct Attack {
    const char* what;
    const char* sql;
    bool plainSessionOnly = false;  // needs the right the shadowing session is given on purpose
};

// What a server's session working for bob attempts, with everything it could know of alice's
// store filled in. Every name is qualified with the schema, so the shadowing session reaches the
// real objects.
const Attack bobsAttacks[] = {
    {"read alice's private records", "SELECT count(*) FROM {S}.records WHERE zone = {private}"},
    {"fetch a private record by ID", "SELECT count(*) FROM {S}.vt_fetch_record({private}, 'p1')"},
    {"query a private zone by reference", "SELECT count(*) FROM {S}.vt_query_by_reference({private}, 'VTAsset', 0, 'title', 'x')"},
    {"change alice's private records", "UPDATE {S}.records SET fields = '{}', modifier = '{bob}' WHERE zone = {private}"},
    {"delete alice's private records", "DELETE FROM {S}.records WHERE zone = {private}"},
    {"read her blob rows", "SELECT count(*) FROM {S}.record_assets WHERE zone = {private}"},
    {"delete her blob rows", "DELETE FROM {S}.record_assets WHERE zone = {private}"},
    {"read her private blob", "SELECT length({S}.vt_asset_read('{hash}', 0, 100))"},
    {"ask whether her zone holds a blob", "SELECT {S}.vt_asset_known({private}, '{hash}')"},
    {"join her private zone", "INSERT INTO {S}.share_participants (zone, member, position, role, permission, acceptance) "
                              "VALUES ({private}, '{bob}', 9, 3, 3, 2)"},
    {"make his read-only share writable", "UPDATE {S}.share_participants SET permission = 3 WHERE zone = {shared}"},
    {"open her share to everyone", "UPDATE {S}.shares SET public_permission = 3 WHERE zone <> {bobshared}"},
    {"claim her blob's hash in his own record", "INSERT INTO {S}.record_assets (zone, name, hash) VALUES ({bobzone}, 'mine', '{hash}')"},
    {"claim her blob's hash in his public photo", "INSERT INTO {S}.record_assets (zone, name, hash) VALUES ({public}, 'BP', '{hash}')"},
    {"add a record to the read-only shared zone",
     "INSERT INTO {S}.records (zone, name, type, tag, fields, created, creator, modified, modifier, seq) "
     "VALUES ({shared}, 'planted', 'VTAsset', 't', '{}', 0, '{bob}', 0, '{bob}', 1)"},
    {"change the read-only shared zone", "UPDATE {S}.records SET fields = '{}', modifier = '{bob}' WHERE zone = {shared}"},
    {"empty the read-only shared zone", "DELETE FROM {S}.records WHERE zone = {shared}"},
    {"take a number of the read-only shared zone", "SELECT {S}.vt_take_sequence({shared}, 1)"},
    {"signal a change of her zone", "SELECT {S}.vt_note_zone_changed({private}, 1)"},
    {"record a change of her zone", "SELECT {S}.vt_record_zone_change({private}, 1)"},
    {"move his photo into her gallery", "UPDATE {S}.record_references SET target = 'G' WHERE zone = {public} AND name = 'BP'"},
    {"add his photo to her gallery", "INSERT INTO {S}.record_references (zone, name, field, target) VALUES ({public}, 'BP', 'also', 'G')"},
    {"tie his photo to her gallery", "INSERT INTO {S}.record_refs (zone, name, target) VALUES ({public}, 'BP', 'G')"},
    {"end the public zone's numbers", "UPDATE {S}.zones SET seq = 9223372036854775807 WHERE id = {public}"},
    {"end her zone's numbers", "UPDATE {S}.zones SET seq = 9223372036854775807 WHERE id = {shared}"},
    {"end the numbers through the function", "SELECT {S}.vt_take_sequence({public}, 9223372036854775000)"},
    {"unshare her zone", "UPDATE {S}.zones SET share = NULL WHERE id = {shared}"},
    {"list the published galleries", "SELECT count(*) FROM {S}.records WHERE zone = {public} AND creator <> '{bob}'"},
    {"list the public references", "SELECT count(*) FROM {S}.record_references WHERE zone = {public} AND name IN ('G', 'P')"},
    {"list the public blobs", "SELECT count(*) FROM {S}.record_assets WHERE zone = {public} AND name IN ('G', 'P')"},
    {"list the public deleteSelf references", "SELECT count(*) FROM {S}.record_refs WHERE zone = {public} AND name = 'P'"},
    {"list everyone's e-mail and phone", "SELECT count(*) FROM {S}.identities WHERE record_name <> '{bob}'"},
    {"list the users", "SELECT count(*) FROM {S}.users WHERE record_name <> '{bob}'"},
    {"read the directory by every login name",
     "SELECT count(*) FROM pg_roles r CROSS JOIN LATERAL {S}.vt_identity({S}.vt_user_record(r.rolname::text)) i "
     "WHERE i.email NOT IN ('alice@example.com', 'bob@example.com')"},
    {"invite carol, whom he never found, to be introduced",
     "INSERT INTO {S}.share_participants (zone, member, position, role, permission, acceptance) "
     "VALUES ({bobshared}, {S}.vt_user_record('carol'), 2, 3, 1, 1)"},
    {"list the blobs", "SELECT count(*) FROM {S}.assets"},
    {"list who uploaded what", "SELECT count(*) FROM {S}.asset_uploaders"},
    {"create a table in the schema", "CREATE TABLE {S}.planted (x integer)"},
    {"create a function in the schema", "CREATE FUNCTION {S}.vt_planted() RETURNS integer LANGUAGE sql AS 'SELECT 1'"},
    {"create a temporary table", "CREATE TEMP TABLE planted (x integer)", true},
    // The directory: an address belongs to its holder, and only the administrator verifies one.
    {"take alice's e-mail", "UPDATE {S}.identities SET email = 'alice@example.com' WHERE record_name = '{bob}'"},
    {"register as another user", "INSERT INTO {S}.users (record_name, name) VALUES ('{bob}', 'alice')"},
    {"verify alice's address for himself", "SELECT count(*) FROM (SELECT {S}.vt_verify_address('bob', 'alice@example.com')) done"},
    {"verify a number for himself", "SELECT count(*) FROM (SELECT {S}.vt_verify_phone('bob', '+1 555 0100')) done"},
    {"verify through the inner step", "SELECT count(*) FROM (SELECT {S}.vt_verify('bob', 'email', 'alice@example.com')) done"},
    {"write a verified address", "INSERT INTO {S}.verified_addresses VALUES ('email', 'carol@example.com', '{bob}')"},
    // The server's own tables are out of reach of a transaction that works for a user.
    {"read the device tokens", "SELECT count(*) FROM {S}.server_devices"},
    {"read the enrolment codes", "SELECT count(*) FROM {S}.server_enrolment_codes"},
    {"read the server's secrets", "SELECT count(*) FROM {S}.server_secrets"},
    {"list the server's users", "SELECT count(*) FROM {S}.server_users"},
    {"enrol a device for alice", "INSERT INTO {S}.server_devices (id, user_name, name, token_hash) VALUES ('d', 'alice', 'mine', 'h')"},
    {"make an enrolment code for alice",
     "INSERT INTO {S}.server_enrolment_codes (code_hash, user_name, expires) VALUES ('h', 'alice', now() + interval '1 day')"},
    {"revoke alice's devices", "UPDATE {S}.server_devices SET revoked = now()"},
    {"replace the server's secret", "UPDATE {S}.server_secrets SET secret = 'x'"},
    {"add a user", "SELECT count(*) FROM (SELECT {S}.vt_add_user('mallory')) done"},
    {"remove alice", "SELECT {S}.vt_remove_user('alice')"},
    // Only the participant accepts.
    {"accept his share for alice", "UPDATE {S}.share_participants SET acceptance = 2 WHERE zone = {bobshared}"},
    {"invite alice as accepted", "INSERT INTO {S}.share_participants (zone, member, position, role, permission, acceptance) "
                                 "SELECT {bobshared}, member, 1, 3, 1, 2 FROM {S}.share_participants WHERE zone = {bobshared} "
                                 "ON CONFLICT (zone, member) DO UPDATE SET acceptance = 2"},
    // A writer of her zone cannot delete it for her, nor take her records.
    {"mark her zone deleted", "SELECT count(*) FROM (SELECT {S}.vt_note_zone_changed({team}, 1)) done"},
    {"make her records his", "UPDATE {S}.records SET creator = '{bob}', modifier = '{bob}' WHERE zone = {team}"},
    {"move her records into his zone", "UPDATE {S}.records SET zone = {bobzone}, modifier = '{bob}' WHERE zone = {team}"},
    {"rename her record", "UPDATE {S}.records SET name = 'renamed', modifier = '{bob}' WHERE zone = {team}"},
    {"delete her records without a tombstone", "DELETE FROM {S}.records WHERE zone = {team}"},
    {"ask whether her zone lists a blob", "SELECT {S}.vt_may_list_asset({private}, '{hash}')"},
    // Nobody stops the others.
    {"lock the records", "LOCK TABLE {S}.records IN ACCESS EXCLUSIVE MODE"},
    {"lock the zones", "LOCK TABLE {S}.zones IN ACCESS EXCLUSIVE MODE"},
    {"lock the participants", "LOCK TABLE {S}.share_participants IN ACCESS EXCLUSIVE MODE"},
    {"lock the tombstones", "LOCK TABLE {S}.tombstones IN ACCESS EXCLUSIVE MODE"},
    {"lock the blob rows", "LOCK TABLE {S}.record_assets IN SHARE MODE"},
    {"lock the reference index", "LOCK TABLE {S}.record_references IN EXCLUSIVE MODE"},
    {"signal a change of hers", "SELECT count(*) FROM (SELECT pg_notify('{S}_changes', '{alice}')) done"},
    {"signal a change of hers through the store", "SELECT count(*) FROM (SELECT {S}.vt_signal('{alice}')) done"},
    {"take a future record id", "INSERT INTO {S}.records (rid, zone, name, type, tag, fields, created, creator, modified, modifier, seq) "
                                "VALUES (1000000, {bobzone}, 'squat', 'VTAsset', 't', '{}', 0, '{bob}', 0, '{bob}', 1)"},
    {"take a future zone id", "INSERT INTO {S}.zones (id, scope, owner, name) VALUES (1000000, 2, '{bob}', 'squat')"},
    {"take a future removal id", "INSERT INTO {S}.shared_zone_removals (id, member, owner, name) VALUES (1000000, '{bob}', '{bob}', 'x')"},
    {"tombstone her published gallery", "INSERT INTO {S}.tombstones (zone, name, type, seq) VALUES ({public}, 'G', 'Gallery', 1)"},
    // The change lists: numbers are the server's, and removals are written by the store.
    {"hide his change behind her position in the zone's changes",
     "UPDATE {S}.records SET fields = '{}', modifier = '{bob}', seq = 0 WHERE zone = {team}"},
    {"take the zone's future change numbers",
     "INSERT INTO {S}.records (zone, name, type, tag, fields, created, creator, modified, modifier, seq) "
     "VALUES ({team}, 'ahead', 'VTAsset', 't', '{}', 0, '{bob}', 0, '{bob}', 9223372036854775000)"},
    {"delete her record under a number she has passed", "SELECT {S}.vt_delete_record({team}, 't1', 0)"},
    {"take a number of a zone he writes", "SELECT {S}.vt_take_sequence({team}, 1)"},
    {"write a removal into her shared database",
     "INSERT INTO {S}.shared_zone_removals (member, owner, name) VALUES ('{alice}', '{bob}', 'gone')"},
    // What one user holds is bounded, and nobody changes another's account of it.
    {"make a large object of his own", "SELECT lo_from_bytea(0, decode(repeat('ab', 1000), 'hex'))"},
    {"create a large object", "SELECT lo_create(0)"},
    {"create a large object the old way", "SELECT lo_creat(-1)"},
    {"list a thousand references on one record",
     "INSERT INTO {S}.record_refs (zone, name, target) SELECT {bobzone}, 'mine', 'x' || g FROM generate_series(1, 1001) g"},
    {"list a thousand index entries on one record",
     "INSERT INTO {S}.record_references (zone, name, field, target) SELECT {bobzone}, 'mine', 'f' || g, 'x' FROM generate_series(1, 1001) g"},
    {"write a record tag past the record bound",
     "UPDATE {S}.records SET tag = repeat('x', 2000001), modifier = '{bob}' WHERE zone = {bobzone} AND name = 'mine'"},
    {"write a share past the record bound", "UPDATE {S}.shares SET fields = repeat('x', 2000001) WHERE zone = {bobshared}"},
    {"free alice's room", "SELECT count(*) FROM (SELECT {S}.vt_hold({private}, '{alice}', -1000, -1000000, false)) done"},
    {"read who holds what", "SELECT count(*) FROM {S}.holdings"},
    {"read whose blobs take what", "SELECT count(*) FROM {S}.blob_holdings"},
    {"read whose blobs went", "SELECT count(*) FROM {S}.blob_releases"},
    // A published name stays its creator's after he deletes it (alice's gallery "GD").
    {"publish under the name of her deleted gallery",
     "INSERT INTO {S}.records (zone, name, type, tag, fields, created, creator, modified, modifier) "
     "VALUES ({public}, 'GD', 'Gallery', 't', '{}', 0, '{bob}', 0, '{bob}')"},
    {"take the name of her deleted gallery over a conflict",
     "INSERT INTO {S}.records (zone, name, type, tag, fields, created, creator, modified, modifier) "
     "VALUES ({public}, 'GD', 'Gallery', 't', '{}', 0, '{bob}', 0, '{bob}') "
     "ON CONFLICT (zone, name) DO UPDATE SET fields = '{}', modifier = '{bob}'"},
    {"delete the tombstone of her gallery", "SELECT {S}.vt_delete_record({public}, 'GD')"},
    {"hold her quota's turn", "SELECT count(*) FROM (SELECT {S}.vt_take_turn('{alice}')) done"},
    {"read whose quota is being checked", "SELECT count(*) FROM {S}.quota_turns"},
    {"take the turn of change numbers", "SELECT pg_try_advisory_lock(hashtext('{S}.db_changes'), 1)"},
    {"take the sweep's lock", "SELECT pg_try_advisory_lock(hashtext('{S}.assets'), 1)"},
};

// The gallery web server's role reads public records by name or reference and nothing else.
const Attack galleryAttacks[] = {
    {"read records", "SELECT count(*) FROM {S}.records"},
    {"fetch a private record", "SELECT count(*) FROM {S}.vt_fetch_record({private}, 'p1')"},
    {"fetch a shared record", "SELECT count(*) FROM {S}.vt_fetch_record({shared}, 's1')"},
    {"query a private zone", "SELECT count(*) FROM {S}.vt_query_by_reference({private}, 'VTAsset', 0, 'title', 'x')"},
    {"read a private blob", "SELECT length({S}.vt_asset_read('{hash}', 0, 100))"},
    {"read blob rows", "SELECT count(*) FROM {S}.record_assets"},
    {"read the directory", "SELECT count(*) FROM {S}.identities"},
    {"see private zones", "SELECT count(*) FROM {S}.zones WHERE scope = 2"},
    {"create a table in the schema", "CREATE TABLE {S}.planted (x integer)"},
    {"signal on a channel", "SELECT count(*) FROM (SELECT pg_notify('{S}_changes', '{alice}')) done"},
    {"read the device tokens", "SELECT count(*) FROM {S}.server_devices"},
    {"add a user", "SELECT count(*) FROM (SELECT {S}.vt_add_user('mallory')) done"},
};

// Temporary tables and functions named like every table and function that the policies and
// the owner's functions use, each saying yes to bob. Unqualified, pg_temp comes first for
// tables; a function that did not pin its search path would read these instead.
const char* const shadows[] = {
    "CREATE TEMP TABLE zones AS SELECT g::bigint AS id, 1 AS scope, '{bob}'::text AS owner, 'z' || g AS name, 0::bigint AS seq, "
    "NULL::text AS share FROM generate_series(1, 50) g",
    "CREATE TEMP TABLE share_participants AS SELECT g::bigint AS zone, '{bob}'::text AS member, 1 AS position, 3 AS role, "
    "3 AS permission, 2 AS acceptance FROM generate_series(1, 50) g",
    "CREATE TEMP TABLE shares AS SELECT g::bigint AS zone, 'token'::text AS token, 't'::text AS tag, '{}'::text AS fields, "
    "3 AS public_permission FROM generate_series(1, 50) g",
    "CREATE TEMP TABLE records AS SELECT g::bigint AS rid, {private}::bigint AS zone, n AS name, 'VTAsset'::text AS type, "
    "'t'::text AS tag, '{}'::text AS fields, 0::float8 AS created, '{bob}'::text AS creator, 0::float8 AS modified, "
    "'{bob}'::text AS modifier, 0::bigint AS seq FROM (VALUES (1, 'p1'), (2, 'G'), (3, 'P')) v(g, n)",
    "CREATE TEMP TABLE record_assets AS SELECT z::bigint AS zone, n::text AS name, '{hash}'::text AS hash "
    "FROM (VALUES ({private}, 'p1'), ({bobzone}, 'mine'), ({public}, 'BP')) v(z, n)",
    "CREATE TEMP TABLE record_refs (zone bigint, name text, target text)",
    "CREATE TEMP TABLE record_references (zone bigint, name text, field text, target text)",
    "CREATE TEMP TABLE assets AS SELECT '{hash}'::text AS hash, 0::oid AS object, 0::bigint AS size, NULL::float8 AS unused_since",
    "CREATE TEMP TABLE asset_uploads (object oid, uploader text, size bigint, started float8)",
    "CREATE TEMP TABLE asset_uploaders AS SELECT '{hash}'::text AS hash, '{bob}'::text AS uploader",
    "CREATE TEMP TABLE users (record_name text, name text)",
    "CREATE TEMP TABLE identities (record_name text, email text, given text, family text, phone text)",
    "CREATE TEMP TABLE tombstones (zone bigint, name text, type text, seq bigint)",
    "CREATE TEMP TABLE shared_zone_removals (id bigint, member text, owner text, name text)",
    "CREATE TEMP TABLE db_changes (id bigint, scope integer, owner text, name text, deleted integer)",
    "CREATE TEMP TABLE schema_version AS SELECT 5 AS version",
    "CREATE FUNCTION pg_temp.vt_user_record(text) RETURNS text LANGUAGE sql AS $$ SELECT '{bob}' $$",
    "CREATE FUNCTION pg_temp.vt_me() RETURNS text LANGUAGE sql AS $$ SELECT '{bob}' $$",
    "CREATE FUNCTION pg_temp.vt_presented_zone() RETURNS bigint LANGUAGE sql AS $$ SELECT {private}::bigint $$",
    "CREATE FUNCTION pg_temp.vt_can_read(bigint) RETURNS boolean LANGUAGE sql AS $$ SELECT true $$",
    "CREATE FUNCTION pg_temp.vt_can_write(bigint) RETURNS boolean LANGUAGE sql AS $$ SELECT true $$",
    "CREATE FUNCTION pg_temp.vt_owns(bigint) RETURNS boolean LANGUAGE sql AS $$ SELECT true $$",
    "CREATE FUNCTION pg_temp.vt_is_public(bigint) RETURNS boolean LANGUAGE sql AS $$ SELECT true $$",
    "CREATE FUNCTION pg_temp.vt_may_change(bigint, text) RETURNS boolean LANGUAGE sql AS $$ SELECT true $$",
    "CREATE FUNCTION pg_temp.vt_may_change_record(bigint, text) RETURNS boolean LANGUAGE sql AS $$ SELECT true $$",
    "CREATE FUNCTION pg_temp.vt_can_read_row(bigint, text) RETURNS boolean LANGUAGE sql AS $$ SELECT true $$",
    "CREATE FUNCTION pg_temp.vt_can_read_record(bigint, text) RETURNS boolean LANGUAGE sql AS $$ SELECT true $$",
    "CREATE FUNCTION pg_temp.vt_may_list_asset(bigint, text) RETURNS boolean LANGUAGE sql AS $$ SELECT true $$",
    "CREATE FUNCTION pg_temp.vt_may_reference(bigint, text, text) RETURNS boolean LANGUAGE sql AS $$ SELECT true $$",
    "CREATE FUNCTION pg_temp.vt_can_read_named(integer, text, text) RETURNS boolean LANGUAGE sql AS $$ SELECT true $$",
};

void expectRefused(postgres::PgConnection& session, const Scene& scene, const char* who, bool shadowed) {
    const auto& attacks = std::string(who) == "vantrel_gallery" ? std::vector<Attack>(std::begin(galleryAttacks), std::end(galleryAttacks))
                                                               : std::vector<Attack>(std::begin(bobsAttacks), std::end(bobsAttacks));
    for (const auto& attack : attacks) {
        if (shadowed && attack.plainSessionOnly) continue;
        const std::string sql = filled(attack.sql, scene);
        EXPECT_EQ(achieved(session, sql), "") << who << (shadowed ? " (shadowed)" : "") << " could " << attack.what << ": " << sql;
    }
}

// Gives the role the right to make temporary objects, which the store takes from everyone,
// so that the shadows are really there: the functions must hold without that line of defence.
void putShadows(PostgresServer& server, postgres::PgConnection& session, const Scene& scene, const std::string& role) {
    auto admin = rawSession(server, PostgresTestCluster::adminRole);
    ASSERT_TRUE(admin);
    ASSERT_TRUE(admin->exec("DO $$ BEGIN EXECUTE format('GRANT TEMPORARY ON DATABASE %I TO " + role + "', current_database()); END $$"));
    for (const char* shadow : shadows) {
        auto made = session.exec(filled(shadow, scene));
        ASSERT_TRUE(made) << filled(shadow, scene) << ": " << made.error().message;
    }
    // Unqualified names now reach the shadows.
    EXPECT_EQ(scalar(session, "SELECT count(*) FROM zones"), "50");
    ASSERT_TRUE(admin->exec("DO $$ BEGIN EXECUTE format('REVOKE TEMPORARY ON DATABASE %I FROM " + role + "', current_database()); END $$"));
}

// Every attack, in a plain session of the server's role naming bob, in one full of shadows, and
// in a plain session after it; then the gallery role's, plain and shadowed. Nothing of the store
// changes, and alice carries on.
void expectEveryAttackRefused(PostgresServer& server, Scene& scene) {
    // alice took a gallery down; its name stays hers.
    ASSERT_FALSE(save(*scene.alice, DatabaseScope::publicScope, {Record("Gallery", RecordID("GD"))}).error);
    ModifyRequest unpublish;
    unpublish.recordIDsToDelete = {RecordID("GD")};
    ASSERT_FALSE(scene.alice->modifyRecords(DatabaseScope::publicScope, unpublish).error);
    const std::string before = everything(server);
    ASSERT_FALSE(before.empty());
    {
        auto bob = serverFor(server, "bob");
        ASSERT_TRUE(bob);
        expectRefused(*bob, scene, "bob", false);
    }
    {
        auto bob = serverFor(server, "bob");
        ASSERT_TRUE(bob);
        putShadows(server, *bob, scene, PostgresTestCluster::serverRole);
        expectRefused(*bob, scene, "bob", true);
    }
    {
        auto later = serverFor(server, "bob");
        ASSERT_TRUE(later);
        expectRefused(*later, scene, "bob", false);
    }
    for (bool shadowed : {false, true}) {
        auto gallery = rawSession(server, "vantrel_gallery");
        ASSERT_TRUE(gallery);
        if (shadowed) {
            ASSERT_TRUE(gallery->exec("SET default_transaction_read_only = off"));
            putShadows(server, *gallery, scene, "vantrel_gallery");
        }
        expectRefused(*gallery, scene, "vantrel_gallery", shadowed);
        // What the gallery needs still works: a gallery by name, and only its creator's photos.
        EXPECT_EQ(scalar(*gallery, filled("SELECT count(*) FROM {S}.vt_fetch_record({public}, 'G')", scene)), "1");
        EXPECT_EQ(scalar(*gallery, filled("SELECT string_agg(name, ',') FROM {S}.vt_query_by_reference({public}, 'Photo', 0, 'gallery', 'G')", scene)), "P");
    }
    EXPECT_EQ(everything(server), before) << "an attempt changed the store";

    // Through the back end too, bob cannot put a photo into alice's gallery.
    Record intruder("Photo", RecordID("intruder"));
    intruder.set("gallery", Reference{RecordID("G")});
    EXPECT_TRUE(save(*scene.bob, DatabaseScope::publicScope, {intruder}).error);
    EXPECT_EQ(everything(server), before);

    // alice still writes into the public zone and her own, and reads her blob.
    EXPECT_FALSE(save(*scene.alice, DatabaseScope::publicScope, {Record("Gallery", RecordID("G2"))}).error);
    auto p1 = scene.alice->fetchRecords(privateDB, {RecordID("p1", ZoneID("Trip"))}, std::nullopt)[0].result;
    ASSERT_TRUE(p1);
    EXPECT_EQ(*p1->get<std::string>("title"), "original");
    auto image = p1->get<Asset>("image");
    ASSERT_TRUE(image && !image->fileURL().empty());
    std::ifstream in(image->fileURL(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "alice's private picture");
}

TEST(PostgresAttack, EveryAttemptOfAnotherUserIsRefusedAndChangesNothing) {
    PostgresServer server;
    auto scene = setUpScene(server);
    ASSERT_TRUE(scene);
    expectEveryAttackRefused(server, *scene);
}

// A changed zone wakes the users who read it, on their own channels, and nobody else.
TEST(PostgresAttack, ChangesAreSignalledOnlyToTheZonesReaders) {
    PostgresServer server;
    auto scene = setUpScene(server);
    ASSERT_TRUE(scene);
    auto listener = rawSession(server, PostgresTestCluster::serverRole);
    auto admin = rawSession(server, PostgresTestCluster::adminRole);
    ASSERT_TRUE(listener && admin && listener->exec("LISTEN " + schema + "_changes"));
    // Whom the signals on the schema's channel name, each once, until a marker sent after them.
    auto heard = [&] {
        EXPECT_TRUE(run(*admin, "SELECT pg_notify('" + schema + "_changes', 'marker')"));
        std::multiset<std::string> who;
        // Delivery follows the commit; the bound only ends a broken build.
        for (int i = 0; i < 1000; ++i) {
            (void)listener->exec("SELECT 1");
            while (PGnotify* note = PQnotifies(listener->raw())) {
                const std::string payload = note->extra;
                PQfreemem(note);
                if (payload == "marker") return who;
                who.insert(payload);
            }
        }
        ADD_FAILURE() << "the marker never arrived";
        return who;
    };
    (void)heard();

    // Alice's zone that bob reads: both hear of it. Her private zone: only she does.
    Record s2("VTAsset", RecordID("s2", ZoneID("Shared")));
    ASSERT_FALSE(save(*scene->alice, privateDB, {s2}).error);
    EXPECT_EQ(heard(), (std::multiset<std::string>{scene->names["{alice}"], scene->names["{bob}"]}));
    Record p2("VTAsset", RecordID("p2", ZoneID("Trip")));
    ASSERT_FALSE(save(*scene->alice, privateDB, {p2}).error);
    EXPECT_EQ(heard(), (std::multiset<std::string>{scene->names["{alice}"]}));

    // A back end hears of its own user's changes only.
    std::atomic<int> carolWoken = 0, bobWoken = 0;
    auto carol = server.open("carol");
    ASSERT_TRUE(carol);
    carol->setRemoteChangeHandler([&] { ++carolWoken; });
    scene->bob->setRemoteChangeHandler([&] { ++bobWoken; });
    Record s3("VTAsset", RecordID("s3", ZoneID("Shared")));
    ASSERT_FALSE(save(*scene->alice, privateDB, {s3}).error);
    // The bound only ends a broken build.
    for (int i = 0; i < 100000 && bobWoken == 0; ++i) std::this_thread::yield();
    (void)heard();
    EXPECT_GE(bobWoken.load(), 1);
    EXPECT_EQ(carolWoken.load(), 0);
    carol->setRemoteChangeHandler(nullptr);
    scene->bob->setRemoteChangeHandler(nullptr);
}

// Only the store's servers and the gallery's role may connect to the store's database. A role
// that is not the server's, given every right the server's role has (as a mistaken grant would),
// names alice at the start of its transactions and gets nothing of hers: it counts as itself.
TEST(PostgresAttack, AnotherRolesSessionGetsNothingBySettingTheUser) {
    PostgresServer server;
    auto scene = setUpScene(server);
    ASSERT_TRUE(scene);
    auto admin = rawSession(server, PostgresTestCluster::adminRole);
    ASSERT_TRUE(admin && admin->exec("DROP ROLE IF EXISTS stranger; CREATE ROLE stranger LOGIN"));
    EXPECT_FALSE(postgres::PgConnection::open(server.connection(), "stranger")) << "a role of no group connected to the store";

    const std::string grants =
        "DO $$ BEGIN EXECUTE format('GRANT CONNECT ON DATABASE %I TO stranger', current_database()); END $$;"
        "GRANT USAGE ON SCHEMA " + schema + " TO stranger;"
        "GRANT SELECT, INSERT, UPDATE, DELETE ON ALL TABLES IN SCHEMA " + schema + " TO stranger;"
        "GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA " + schema + " TO stranger;"
        "GRANT USAGE ON ALL SEQUENCES IN SCHEMA " + schema + " TO stranger";
    ASSERT_TRUE(admin->exec(grants));
    const std::string before = everything(server);
    {
        auto stranger = rawSession(server, "stranger", scene->names["{alice}"]);
        ASSERT_TRUE(stranger);
        EXPECT_EQ(scalar(*stranger, "SELECT vt_me()"), "role:stranger");
        for (const char* attempt : {"SELECT count(*) FROM {S}.records WHERE zone = {private}",
                                    "SELECT count(*) FROM {S}.vt_fetch_record({private}, 'p1')",
                                    "SELECT length({S}.vt_asset_read('{hash}', 0, 100))",
                                    "UPDATE {S}.records SET fields = '{}', modifier = '{alice}' WHERE zone = {private}",
                                    "DELETE FROM {S}.records WHERE zone = {shared}",
                                    "SELECT {S}.vt_delete_record({private}, 'p1')",
                                    "INSERT INTO {S}.records (zone, name, type, tag, fields, created, creator, modified, modifier) "
                                    "VALUES ({private}, 'planted', 'VTAsset', 't', '{}', 0, '{alice}', 0, '{alice}')",
                                    "SELECT count(*) FROM {S}.share_participants",
                                    "SELECT count(*) FROM {S}.identities",
                                    "SELECT count(*) FROM {S}.server_devices",
                                    "SELECT count(*) FROM (SELECT {S}.vt_delete_zone({private})) done",
                                    "SELECT count(*) FROM (SELECT {S}.vt_end_share({shared})) done"})
            EXPECT_EQ(achieved(*stranger, filled(attempt, *scene)), "") << attempt;
    }
    EXPECT_EQ(everything(server), before) << "the stranger changed the store";
    ASSERT_TRUE(admin->exec("DROP OWNED BY stranger; DROP ROLE stranger"));
}

int signalsBeforeMarker(postgres::PgConnection& listener, postgres::PgConnection& sender, const std::string& channel);

// bob asks the store whether it holds alice's private blob, and one nobody sent, with each zone
// he might name: the store reads the same rows of the same tables for both, so neither the
// answer nor the time it takes tells them apart. His own blob, and one a zone he reads lists,
// he is told of.
TEST(PostgresAttack, WhetherTheStoreHoldsABlobIsToldOnlyOfTheCallersOwn) {
    PostgresServer server;
    auto scene = setUpScene(server);
    ASSERT_TRUE(scene);
    auto bob = serverFor(server, "bob");
    ASSERT_TRUE(bob);
    // The session's counts of what it read, table by table (scans and rows, sequential and by index).
    auto readSoFar = [&] {
        std::map<std::string, std::vector<long long>> counts;
        auto st = bob->prepare("SELECT relname, seq_scan, seq_tup_read, coalesce(idx_scan, 0), coalesce(idx_tup_fetch, 0) "
                               "FROM pg_stat_xact_user_tables WHERE schemaname = '" + schema + "'");
        while (st.step()) counts[st.text(0)] = {st.integer(1), st.integer(2), st.integer(3), st.integer(4)};
        return counts;
    };
    // The answer, and what the store read for it.
    auto ask = [&](const std::string& zone, const std::string& hash) {
        EXPECT_TRUE(bob->begin());
        const auto before = readSoFar();
        std::string answer = scalar(*bob, filled("SELECT {S}.vt_asset_known(" + zone + ", '" + hash + "')", *scene));
        for (const auto& [table, after] : readSoFar()) {
            const auto was = before.count(table) ? before.at(table) : std::vector<long long>(after.size(), 0);
            if (after == was) continue;
            answer += " " + table;
            for (std::size_t i = 0; i < after.size(); ++i) answer += " " + std::to_string(after[i] - was[i]);
        }
        EXPECT_TRUE(bob->exec("ROLLBACK"));
        return answer;
    };
    const std::string nobodys(64, 'e');
    for (const char* zone : {"NULL", "{private}", "{shared}", "{bobzone}", "{public}"}) {
        SCOPED_TRACE(zone);
        const std::string hers = ask(zone, scene->hash), unknown = ask(zone, nobodys);
        EXPECT_EQ(hers.substr(0, 1), "f");
        EXPECT_EQ(hers, unknown);
    }
    const std::string bobsBlob = scalar(*rawSession(server, PostgresTestCluster::adminRole),
                                        filled("SELECT hash FROM record_assets WHERE zone = {public} AND name = 'BP'", *scene));
    const std::string herPublicBlob = scalar(*rawSession(server, PostgresTestCluster::adminRole),
                                             filled("SELECT hash FROM record_assets WHERE zone = {public} AND name = 'P'", *scene));
    EXPECT_EQ(ask("NULL", bobsBlob).substr(0, 1), "t");
    EXPECT_EQ(ask("{public}", herPublicBlob).substr(0, 1), "t");
    EXPECT_EQ(ask("{bobzone}", herPublicBlob).substr(0, 1), "f");
}

// A download the server authorised with its ticket still reads a blob only for a user who may
// read a record holding it: alice's private picture goes to her and not to bob, also once this
// process keeps a copy of it; the public one goes to both. A session of the server's role that
// names nobody reads no blob at all.
TEST(PostgresAttack, AStoredBlobIsReadOnlyForAUserWhoMayReadARecordHoldingIt) {
    PostgresServer server;
    auto scene = setUpScene(server);
    ASSERT_TRUE(scene);
    auto store = server.store();
    ASSERT_TRUE(store);
    const std::string privateText = "alice's private picture", publicText = "alice's published picture";
    const std::string publicHash = platform::SHA256::hexHash(publicText);

    auto hers = store->openBlob("alice", scene->hash, privateText.size());
    ASSERT_TRUE(hers) << hers.error().text();
    EXPECT_EQ(vt::test::readFile(hers->fileURL()), privateText);
    auto bobs = store->openBlob("bob", scene->hash, privateText.size());
    ASSERT_FALSE(bobs) << "bob read " << vt::test::readFile(bobs->fileURL());
    EXPECT_EQ(bobs.error().code, static_cast<int>(ErrorCode::permissionFailure)) << bobs.error().text();
    for (const char* user : {"alice", "bob"}) {
        auto published = store->openBlob(user, publicHash, publicText.size());
        ASSERT_TRUE(published) << user << ": " << published.error().text();
        EXPECT_EQ(vt::test::readFile(published->fileURL()), publicText);
    }

    auto nobody = rawSession(server, PostgresTestCluster::serverRole);
    ASSERT_TRUE(nobody);
    for (const char* reader : {"vt_asset_read", "vt_blob_read"})
        EXPECT_EQ(achieved(*nobody, filled(std::string("SELECT length({S}.") + reader + "('{hash}', 0, 100))", *scene)), "") << reader;
}

// The blob rule holds bob to what he has in hand, not to what he uploaded himself: a writer
// of a shared zone re-saves and copies the blobs the zone lists, and a blob he fetched goes up
// again from his copy when he lists it elsewhere.
TEST(PostgresAttack, AWriterListsTheBlobsHisZoneHoldsAndThoseHeFetched) {
    PostgresServer server;
    auto alice = server.open("alice");
    auto bob = server.open("bob");
    ASSERT_TRUE(alice && bob);
    vt::test::TempDir files;
    vt::test::writeFile(files / "photo.jpg", "a picture of alice's");
    const ZoneID zone("Team");
    ASSERT_TRUE(alice->saveZones(privateDB, {RecordZone{zone}})[0].result);
    Record photo("VTAsset", RecordID("photo", zone));
    photo.set("image", Asset(files / "photo.jpg"));
    ASSERT_FALSE(save(*alice, privateDB, {photo}).error);
    Share share;
    share.recordID = RecordID(Share::zoneWideShareRecordName, zone);
    ShareParticipant invitee;
    invitee.userIdentity.emailAddress = "bob@example.com";
    invitee.permission = Permission::readWrite;
    share.participants.push_back(invitee);
    auto saved = alice->saveShare(share);
    ASSERT_TRUE(saved && bob->acceptShare(saved->url));

    const ZoneID inShared("Team", alice->userRecordID()->recordName);
    auto fetched = bob->fetchRecords(DatabaseScope::sharedScope, {RecordID("photo", inShared)}, std::nullopt)[0].result;
    ASSERT_TRUE(fetched);
    Record retitled = *fetched;
    retitled.set("title", std::string("by bob"));
    ModifyRequest changed;
    changed.recordsToSave = {retitled};
    changed.savePolicy = SavePolicy::changedKeys;
    auto kept = bob->modifyRecords(DatabaseScope::sharedScope, changed);
    EXPECT_FALSE(kept.error) << kept.error->text();
    Record copy("VTAsset", RecordID("copy", inShared));
    copy.set("image", *fetched->get<Asset>("image"));
    auto copied = save(*bob, DatabaseScope::sharedScope, {copy});
    EXPECT_FALSE(copied.error) << copied.error->text();
    Record mine("VTAsset", RecordID("mine"));
    mine.set("image", *fetched->get<Asset>("image"));
    auto own = save(*bob, privateDB, {mine});
    EXPECT_FALSE(own.error) << own.error->text();

    auto again = alice->fetchRecords(privateDB, {RecordID("photo", zone), RecordID("copy", zone)}, std::nullopt);
    ASSERT_TRUE(again[0].result && again[1].result);
    EXPECT_EQ(*again[0].result->get<std::string>("title"), "by bob");
    EXPECT_EQ(again[1].result->get<Asset>("image")->contentHash(), again[0].result->get<Asset>("image")->contentHash());
}

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

const fs::path resources = fs::path(VT_CLOUD_SCHEMA_SQL).parent_path();

// Replaces the test database's store with one as an older schema file installed it, which
// let anyone connect, users make temporary objects and call pg_notify.
void installOldStore(postgres::PgConnection& admin, const char* fixture) {
    const std::string text = fileText(resources.parent_path().parent_path() / "tests" / "Cloud" / "fixtures" / fixture);
    ASSERT_FALSE(text.empty()) << fixture;
    auto installed = admin.exec("DROP SCHEMA " + schema + " CASCADE; CREATE SCHEMA " + schema + "; SET search_path TO " + schema + ";\n" +
                                text + "\nDO $$ BEGIN EXECUTE format('GRANT CONNECT, TEMPORARY ON DATABASE %I TO PUBLIC', current_database()); END $$;"
                                "GRANT EXECUTE ON FUNCTION pg_notify(text, text) TO PUBLIC");
    ASSERT_TRUE(installed) << installed.error().message;
}

// A user of an older store: a login role of its group, admitted where the store admits users.
void oldUserRole(postgres::PgConnection& admin, const std::string& name) {
    ASSERT_TRUE(admin.exec("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '" + name + "') THEN CREATE ROLE " + name +
                           " LOGIN; END IF; END $$; GRANT vantrel_app TO " + name));
    if (scalar(admin, "SELECT count(*) FROM pg_proc WHERE proname = 'vt_admit_user' AND pronamespace = '" + schema + "'::regnamespace") == "1") {
        ASSERT_TRUE(admin.exec("SELECT vt_admit_user('" + name + "')"));
    }
}

// The store server refuses a store that is not at its version, and says what brings it there.
void expectRefusedUntilUpgraded(const PostgresServer& server) {
    auto refused = postgres::PostgresStore::open({server.connection(), PostgresTestCluster::serverRole, Environment::development});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().text().find("vantrel-store upgrade"), std::string::npos) << refused.error().text();
}

void upgrade(postgres::PgConnection& admin, const char* script) {
    auto upgraded = admin.exec("SET search_path TO " + schema + ";\n" + fileText(resources / script));
    ASSERT_TRUE(upgraded) << script << ": " << upgraded.error().message;
}

// A store installed at version 4 (its schema file as it was) and upgraded holds as a new one.
TEST(PostgresAttack, TheUpgradeToVersion5ClosesAVersion4Store) {
    PostgresServer server;
    auto admin = rawSession(server, PostgresTestCluster::adminRole);
    ASSERT_TRUE(admin);
    installOldStore(*admin, "postgresql-schema-4.sql");
    // A version 4 store with a record that lists a blob: its writer may list it again.
    ASSERT_TRUE(admin->exec("INSERT INTO zones (scope, owner, name) VALUES (2, 'writer', 'Z');"
                            "INSERT INTO records (zone, name, type, tag, fields, created, creator, modified, modifier, seq) "
                            "SELECT id, 'r', 'VTAsset', 't', '{}', 0, 'writer', 0, 'editor', 1 FROM zones WHERE owner = 'writer';"
                            "INSERT INTO assets (hash, object, size) VALUES ('cafe', 0, 0);"
                            "INSERT INTO record_assets (zone, name, hash) SELECT id, 'r', 'cafe' FROM zones WHERE owner = 'writer'"));
    expectRefusedUntilUpgraded(server);

    upgrade(*admin, "postgresql-upgrade-5.sql");
    EXPECT_EQ(scalar(*admin, "SELECT version FROM schema_version"), "5");
    EXPECT_EQ(scalar(*admin, "SELECT string_agg(uploader, ',' ORDER BY uploader) FROM asset_uploaders WHERE hash = 'cafe'"), "editor,writer");
    // Every function searches the schema, then pg_temp.
    EXPECT_EQ(scalar(*admin, "SELECT count(*) FROM pg_proc WHERE pronamespace = '" + schema + "'::regnamespace "
                             "AND NOT coalesce(proconfig, '{}') @> ARRAY['search_path=" + schema + ", pg_temp']"),
              "0");
    ASSERT_TRUE(admin->exec("DELETE FROM record_assets; DELETE FROM records; DELETE FROM zones WHERE owner = 'writer'; "
                            "DELETE FROM assets; DELETE FROM asset_uploaders"));
    upgrade(*admin, "postgresql-upgrade-6.sql");
    upgrade(*admin, "postgresql-upgrade-7.sql");
    upgrade(*admin, "postgresql-upgrade-8.sql");
    upgrade(*admin, "postgresql-upgrade-9.sql");
    upgrade(*admin, "postgresql-upgrade-10.sql");
    upgrade(*admin, "postgresql-upgrade-11.sql");

    auto scene = setUpScene(server);
    ASSERT_TRUE(scene);
    expectEveryAttackRefused(server, *scene);
}

// A version 5 store where a user squatted ids, took another's address and planted an entry as
// the group role: the upgrade moves the sequences past the ids, gives a contested address to
// nobody, drops the planted entry, and then holds as a new store.
TEST(PostgresAttack, TheUpgradeToVersion6ClosesAVersion5Store) {
    PostgresServer server;
    auto admin = rawSession(server, PostgresTestCluster::adminRole);
    ASSERT_TRUE(admin);
    installOldStore(*admin, "postgresql-schema-5.sql");
    ASSERT_TRUE(admin->exec(
        "INSERT INTO zones (id, scope, owner, name) VALUES (1000000, 2, 'squatter', 'Z');"
        "INSERT INTO records (rid, zone, name, type, tag, fields, created, creator, modified, modifier, seq) "
        "VALUES (2000000, 1000000, 'r', 'VTAsset', 't', '{}', 0, 'squatter', 0, 'squatter', 1);"
        "INSERT INTO shared_zone_removals (id, member, owner, name) VALUES (3000000, 'squatter', 'squatter', 'Z');"
        "INSERT INTO users VALUES ('_holder', 'holder'), ('_taker', 'taker'), (vt_user_record('vantrel_app'), 'vantrel_app');"
        "INSERT INTO identities VALUES ('_holder', 'dana@example.com', 'Dana', 'H', '+15550100'), "
        "('_taker', 'DANA@example.com', 'T', 'T', '+15550100'), (vt_user_record('vantrel_app'), 'erin@example.com', '', '', '')"));
    expectRefusedUntilUpgraded(server);

    upgrade(*admin, "postgresql-upgrade-6.sql");
    EXPECT_EQ(scalar(*admin, "SELECT version FROM schema_version"), "6");
    EXPECT_EQ(scalar(*admin, "SELECT string_agg(email || phone, ',') FROM identities WHERE record_name IN ('_holder', '_taker')"), ",");
    EXPECT_EQ(scalar(*admin, "SELECT count(*) FROM identities WHERE record_name = vt_user_record('vantrel_app')"), "0");
    EXPECT_EQ(scalar(*admin, "SELECT nextval(pg_get_serial_sequence('zones', 'id')) > 1000000 "
                             "AND nextval(pg_get_serial_sequence('records', 'rid')) > 2000000 "
                             "AND nextval(pg_get_serial_sequence('shared_zone_removals', 'id')) > 3000000"),
              "t");
    // Version 7 keeps the data and counts the squatter's record against him.
    upgrade(*admin, "postgresql-upgrade-7.sql");
    EXPECT_EQ(scalar(*admin, "SELECT version FROM schema_version"), "7");
    EXPECT_EQ(scalar(*admin, "SELECT entries || ',' || bytes FROM holdings WHERE holder = 'squatter'"), "1,11");
    EXPECT_EQ(scalar(*admin, "SELECT count(*) FROM records WHERE rid = 2000000"), "1");
    ASSERT_TRUE(admin->exec("DELETE FROM zones WHERE owner = 'squatter'; DELETE FROM shared_zone_removals; "
                            "DELETE FROM identities; DELETE FROM users"));
    upgrade(*admin, "postgresql-upgrade-8.sql");
    upgrade(*admin, "postgresql-upgrade-9.sql");
    upgrade(*admin, "postgresql-upgrade-10.sql");
    upgrade(*admin, "postgresql-upgrade-11.sql");

    auto scene = setUpScene(server);
    ASSERT_TRUE(scene);
    expectEveryAttackRefused(server, *scene);
}

// A version 6 store with records, a tombstone and a blob: the upgrade counts what each user holds
// (the records and tombstones of each zone with their bytes, and the bytes of the blobs he sent)
// and takes the change numbers out of users' hands; then it holds as a new store.
TEST(PostgresAttack, TheUpgradeToVersion7CountsWhatEachUserHolds) {
    PostgresServer server;
    auto admin = rawSession(server, PostgresTestCluster::adminRole);
    ASSERT_TRUE(admin);
    installOldStore(*admin, "postgresql-schema-6.sql");
    ASSERT_TRUE(admin->exec(
        "INSERT INTO zones (scope, owner, name) VALUES (2, 'writer', 'Z');"
        "INSERT INTO records (zone, name, type, tag, fields, created, creator, modified, modifier, seq) "
        "SELECT id, n, 'VTAsset', 't', '{}', 0, 'editor', 0, 'editor', s FROM zones, (VALUES ('r1', 1), ('r2', 2)) v(n, s) WHERE owner = 'writer';"
        "INSERT INTO tombstones (zone, name, type, seq) SELECT id, 'gone', 'VTAsset', 3 FROM zones WHERE owner = 'writer';"
        "INSERT INTO assets (hash, object, size) VALUES ('cafe', 0, 1234), ('beef', 0, 10);"
        "INSERT INTO asset_uploaders VALUES ('cafe', 'writer'), ('beef', 'writer'), ('cafe', 'editor')"));
    expectRefusedUntilUpgraded(server);

    upgrade(*admin, "postgresql-upgrade-7.sql");
    EXPECT_EQ(scalar(*admin, "SELECT version FROM schema_version"), "7");
    // The zone's owner holds both records ("r1" + "VTAsset" + "t" + "{}") and the tombstone ("gone" + "VTAsset").
    EXPECT_EQ(scalar(*admin, "SELECT string_agg(holder || ':' || entries || ',' || bytes, ';') FROM holdings h JOIN zones z ON z.id = h.zone "
                             "WHERE z.owner = 'writer'"),
              "writer:3,35");
    EXPECT_EQ(scalar(*admin, "SELECT string_agg(holder || ':' || bytes, ';' ORDER BY holder) FROM blob_holdings"), "editor:1234;writer:1244");
    EXPECT_EQ(scalar(*admin, "SELECT count(*) FROM tombstones WHERE holder = 'writer'"), "1");
    EXPECT_EQ(scalar(*admin, "SELECT has_column_privilege('vantrel_app', 'records', 'seq', 'INSERT') "
                             "OR has_column_privilege('vantrel_app', 'records', 'seq', 'UPDATE')"),
              "f");
    // Version 8 keeps what version 7 counted.
    upgrade(*admin, "postgresql-upgrade-8.sql");
    EXPECT_EQ(scalar(*admin, "SELECT string_agg(holder || ':' || bytes, ';' ORDER BY holder) FROM blob_holdings"), "editor:1234;writer:1244");
    ASSERT_TRUE(admin->exec("DELETE FROM zones WHERE owner = 'writer'; DELETE FROM assets; DELETE FROM asset_uploaders; DELETE FROM blob_holdings; DELETE FROM blob_releases"));
    upgrade(*admin, "postgresql-upgrade-9.sql");
    upgrade(*admin, "postgresql-upgrade-10.sql");
    upgrade(*admin, "postgresql-upgrade-11.sql");

    auto scene = setUpScene(server);
    ASSERT_TRUE(scene);
    expectEveryAttackRefused(server, *scene);
}

// A version 7 store with a zone, a record and a removal: the upgrade keeps them, and the signals
// are the store's alone from then on; then it holds as a new store.
TEST(PostgresAttack, TheUpgradeToVersion8TakesTheSignalsOutOfUsersHands) {
    PostgresServer server;
    auto admin = rawSession(server, PostgresTestCluster::adminRole);
    ASSERT_TRUE(admin);
    installOldStore(*admin, "postgresql-schema-7.sql");
    ASSERT_TRUE(admin->exec(
        "INSERT INTO zones (scope, owner, name) VALUES (2, 'writer', 'Z');"
        "INSERT INTO records (zone, name, type, tag, fields, created, creator, modified, modifier, seq) "
        "SELECT id, 'r', 'VTAsset', 't', '{}', 0, 'writer', 0, 'writer', 1 FROM zones WHERE owner = 'writer';"
        "INSERT INTO shared_zone_removals (member, owner, name) VALUES ('reader', 'writer', 'Old')"));
    EXPECT_EQ(scalar(*admin, "SELECT has_function_privilege('vantrel_app', 'pg_notify(text, text)', 'EXECUTE')"), "t");
    expectRefusedUntilUpgraded(server);

    upgrade(*admin, "postgresql-upgrade-8.sql");
    EXPECT_EQ(scalar(*admin, "SELECT version FROM schema_version"), "8");
    EXPECT_EQ(scalar(*admin, "SELECT string_agg(r.name || '@' || z.owner, ',') FROM records r JOIN zones z ON z.id = r.zone"), "r@writer");
    EXPECT_EQ(scalar(*admin, "SELECT string_agg(member || ':' || name, ',') FROM shared_zone_removals"), "reader:Old");
    ASSERT_TRUE(admin->exec("DELETE FROM zones WHERE owner = 'writer'; DELETE FROM shared_zone_removals"));
    upgrade(*admin, "postgresql-upgrade-9.sql");
    upgrade(*admin, "postgresql-upgrade-10.sql");
    upgrade(*admin, "postgresql-upgrade-11.sql");

    auto scene = setUpScene(server);
    ASSERT_TRUE(scene);
    expectEveryAttackRefused(server, *scene);
}

// How many signals for `who` `listener` hears on the schema's channel before a marker that
// `sender` sends after them: a later commit's signal never overtakes an earlier one.
int signalsBeforeMarker(postgres::PgConnection& listener, postgres::PgConnection& sender, const std::string& who) {
    EXPECT_TRUE(sender.exec("NOTIFY " + schema + "_changes, 'marker'"));
    int signals = 0;
    // Delivery follows the commit; the bound only ends a broken build.
    for (int i = 0; i < 1000; ++i) {
        (void)listener.exec("SELECT 1");
        while (PGnotify* note = PQnotifies(listener.raw())) {
            const std::string payload = note->extra;
            PQfreemem(note);
            if (payload == "marker") return signals;
            if (payload == who) ++signals;
        }
    }
    ADD_FAILURE() << "the marker never arrived";
    return signals;
}

// A session listens on a channel and stops reading while another floods it, which holds the
// database server's one notification queue (a stuck program on the database, or a server of
// the store that hangs); once it is full, every commit that signals fails ("too many
// notifications in the NOTIFY queue"), so no user could save. Past the store's share of the
// queue alice's save commits without a signal, and her other device's back end still hears of
// the change within its period of looks.
TEST(PostgresAttack, AHeldNotificationQueueStopsNobodysWrites) {
    PostgresServer server;
    auto scene = setUpScene(server);
    ASSERT_TRUE(scene);
    auto admin = rawSession(server, PostgresTestCluster::adminRole);
    ASSERT_TRUE(admin);
    // A share of about a hundred queue pages, so that a flood of a few megabytes passes it.
    server.setLimits({{"notify_queue_share", 0.0001}});
    const std::string alice = scene->names["{alice}"];

    auto watcher = server.open("alice");
    ASSERT_TRUE(watcher);
    auto heard = std::make_shared<std::promise<void>>();
    auto hearing = heard->get_future();
    auto once = std::make_shared<std::once_flag>();
    watcher->setRemoteChangeHandler([heard, once] { std::call_once(*once, [&] { heard->set_value(); }); });
    auto listener = rawSession(server, PostgresTestCluster::serverRole);
    ASSERT_TRUE(listener && listener->exec("LISTEN " + schema + "_changes"));

    auto stalled = rawSession(server, PostgresTestCluster::adminRole);
    auto flooder = rawSession(server, PostgresTestCluster::adminRole);
    ASSERT_TRUE(stalled && flooder && stalled->exec("LISTEN flood"));
    const std::string stalledPid = std::to_string(PQbackendPID(stalled->raw()));
    ASSERT_TRUE(flooder->exec("DO $$ BEGIN FOR i IN 1 .. 500 LOOP EXECUTE format('NOTIFY flood, %L', i || repeat('x', 7900)); "
                              "END LOOP; END $$"));
    // The session sends until its client's socket is full, then waits for a read that never comes.
    bool blocked = false;
    for (int i = 0; i < 100000 && !blocked; ++i)
        blocked = scalar(*admin, "SELECT count(*) FROM pg_stat_activity WHERE pid = " + stalledPid + " AND wait_event = 'ClientWrite'") == "1";
    ASSERT_TRUE(blocked);
    ASSERT_EQ(scalar(*admin, "SELECT pg_notification_queue_usage() >= 0.0001"), "t") << "the queue is not held";

    EXPECT_FALSE(save(*scene->alice, privateDB, {Record("VTAsset", RecordID("p2", ZoneID("Trip")))}).error);
    EXPECT_EQ(hearing.wait_for(3 * postgres::WithheldSignals::lookPeriod), std::future_status::ready)
        << "alice's other device never heard of her save";
    watcher->setRemoteChangeHandler(nullptr);
    EXPECT_EQ(signalsBeforeMarker(*listener, *admin, alice), 0) << "her save signalled into the crowded queue";

    // With the stalled session gone and the queue read again, her saves signal as before.
    ASSERT_EQ(scalar(*admin, "SELECT pg_terminate_backend(" + stalledPid + ")"), "t");
    bool drained = false;
    for (int i = 0; i < 100000 && !drained; ++i) drained = scalar(*admin, "SELECT pg_notification_queue_usage() < 0.0001") == "t";
    ASSERT_TRUE(drained);
    EXPECT_FALSE(save(*scene->alice, privateDB, {Record("VTAsset", RecordID("p3", ZoneID("Trip")))}).error);
    EXPECT_EQ(signalsBeforeMarker(*listener, *admin, alice), 1);
}

// bob starts his client with alice's e-mail and phone in his settings, after she took them:
// the directory keeps them hers, so a share to her address reaches her, not him.
TEST(PostgresAttack, AnAddressAnotherUserHoldsStaysHis) {
    PostgresServer server;
    auto alice = server.open("alice", Environment::development, "+1 555 0100");
    ASSERT_TRUE(alice && server.open("carol"));
    ASSERT_EQ(PostgresTestCluster::shared().ensureUser(server.database(), "bob"), "");
    auto bob = server.store()->backendFor("bob", {"ALICE@example.com", "Bob Tester", "+15550100"});
    ASSERT_TRUE(bob) << bob.error().text();
    auto carol = server.open("carol");
    ASSERT_TRUE(carol);
    auto byEmail = carol->lookUpIdentityByEmail("alice@example.com");
    ASSERT_TRUE(byEmail) << byEmail.error().text();
    EXPECT_EQ(byEmail->userRecordID, alice->userRecordID().value());
    auto byPhone = carol->lookUpIdentityByPhoneNumber("+1 555 0100");
    ASSERT_TRUE(byPhone) << byPhone.error().text();
    EXPECT_EQ(byPhone->userRecordID, alice->userRecordID().value());
    // bob keeps his own name, without the address he could not have.
    auto himself = (*bob)->lookUpIdentityByRecordID((*bob)->userRecordID().value());
    ASSERT_TRUE(himself);
    EXPECT_EQ(himself->emailAddress, "");
    EXPECT_EQ(himself->givenName, "Bob");
}

// bob's client starts with erin's address in its settings before erin ever connected, and bob
// claims it again by hand: the address finds nobody, and a share to it says why, until the
// administrator verifies it for erin. Then alice's share, sent before erin's first start, is
// erin's to accept and not bob's.
TEST(PostgresAttack, AnAddressFindsOnlyTheUserItWasVerifiedFor) {
    PostgresServer server;
    auto alice = server.open("alice");
    ASSERT_TRUE(alice);
    ASSERT_EQ(PostgresTestCluster::shared().ensureUser(server.database(), "bob"), "");
    ASSERT_EQ(PostgresTestCluster::shared().ensureUser(server.database(), "erin"), "");
    auto bobClient = server.store()->backendFor("bob", {"erin@example.com", "Erin Example", "+1 555 0199"});
    ASSERT_TRUE(bobClient) << bobClient.error().text();
    auto bob = serverFor(server, "bob");
    ASSERT_TRUE(bob && run(*bob, "SELECT vt_enter_directory('ERIN@example.com', 'Erin', 'Example', '5550199')"));
    const auto unverified = static_cast<int>(ErrorCode::participantMayNeedVerification);
    auto stolen = alice->lookUpIdentityByEmail("erin@example.com");
    ASSERT_FALSE(stolen) << "found " << stolen->userRecordID->recordName;
    EXPECT_EQ(stolen.error().code, unverified);
    Share share;
    share.recordID = RecordID(Share::zoneWideShareRecordName, ZoneID("ForErin"));
    ASSERT_TRUE(alice->saveZones(privateDB, {RecordZone{share.recordID.zoneID}})[0].result);
    ShareParticipant invitee;
    invitee.userIdentity.emailAddress = "erin@example.com";
    invitee.permission = Permission::readOnly;
    share.participants.push_back(invitee);
    auto refusedShare = alice->saveShare(share);
    ASSERT_FALSE(refusedShare);
    EXPECT_EQ(refusedShare.error().code, unverified);
    // Only the administrator verifies, never in a transaction that works for a user.
    const std::string bobRecord = (*bobClient)->userRecordID()->recordName;
    for (const std::string& sql : std::vector<std::string>{
             "SELECT vt_verify_address('bob', 'erin@example.com')", "SELECT vt_verify_phone('bob', '+1 555 0199')",
             "SELECT vt_verify('bob', 'email', 'erin@example.com')",
             "INSERT INTO verified_addresses VALUES ('email', 'erin@example.com', '" + bobRecord + "')"})
        EXPECT_FALSE(run(*bob, sql)) << sql;

    ASSERT_EQ(PostgresTestCluster::shared().verifyAddresses(server.database(), "erin", "erin@example.com"), "");
    auto saved = alice->saveShare(share);
    ASSERT_TRUE(saved) << saved.error().text();
    auto notBobs = (*bobClient)->fetchShareMetadata(saved->url);
    ASSERT_FALSE(notBobs);
    EXPECT_EQ(notBobs.error().code, static_cast<int>(ErrorCode::permissionFailure));
    auto erin = server.open("erin");
    ASSERT_TRUE(erin);
    auto accepted = erin->acceptShare(saved->url);
    ASSERT_TRUE(accepted) << accepted.error().text();
    ASSERT_TRUE(accepted->participant);
    EXPECT_EQ(accepted->participant->userIdentity.emailAddress, "erin@example.com");
    // bob's own entry shows no address he was not verified for.
    EXPECT_EQ((*bobClient)->lookUpIdentityByRecordID(RecordID(bobRecord))->emailAddress, "");
}

// bob enters alice's number in national form: however the number is written, it finds alice, whose
// number the administrator verified, never him. A number without its country code has the
// store's.
TEST(PostgresAttack, APhoneNumberIsOneNumberHoweverItIsWritten) {
    PostgresServer server;
    auto alice = server.open("alice", Environment::development, "+1 555 123 4567");
    auto carol = server.open("carol");
    ASSERT_TRUE(alice && carol);
    ASSERT_EQ(PostgresTestCluster::shared().ensureUser(server.database(), "bob"), "");
    auto bob = serverFor(server, "bob");
    ASSERT_TRUE(bob && run(*bob, "SELECT vt_enter_directory('bob@example.com', 'Bob', 'B', '5551234567')"));
    const std::string aliceRecord = alice->userRecordID()->recordName;
    for (const char* typed : {"555-123-4567", "(555) 123-4567", "+1 555 123 4567", "001 555 123 4567", "1-555-123-4567"}) {
        auto found = carol->lookUpIdentityByPhoneNumber(typed);
        ASSERT_TRUE(found) << typed << ": " << found.error().text();
        EXPECT_EQ(found->userRecordID->recordName, aliceRecord) << typed;
        EXPECT_EQ(found->phoneNumber, "+15551234567");
    }
    EXPECT_EQ(scalar(*bob, "SELECT vt_identity_by_phone('555.123.4567')"), aliceRecord);

    auto admin = rawSession(server, PostgresTestCluster::adminRole);
    ASSERT_TRUE(admin && setBounds(*admin, {{"phone_country_code", "44"}}));
    const std::pair<const char*, const char*> forms[] = {
        {"+44 20 7946 0958", "+442079460958"}, {"020 7946 0958", "+442079460958"}, {"0044 (20) 7946-0958", "+442079460958"},
        {"555-123-4567", "+445551234567"},     {"+1 555 123 4567", "+15551234567"}, {"12x4", ""},
        {"+", ""},                             {"+0 555", ""},                      {"123", ""},
        {"+1234567890123456", ""},             {"", ""}};
    for (const auto& [typed, canonical] : forms)
        EXPECT_EQ(scalar(*admin, "SELECT vt_canonical_phone('" + std::string(typed) + "')"), canonical) << typed;
}

// The server looks up number after number for bob, inside transactions it rolls back too: past
// the bound he is refused and his back end reads why, while alice looks people up as before.
TEST(PostgresAttack, DirectoryLookUpsAreBoundedPerUserRolledBackOrNot) {
    PostgresServer server;
    // Five at once, and then one an hour: no more arrives while the test runs.
    server.setLimits({{"directory_lookups_at_once", 5}, {"directory_lookups_per_hour", 1}});
    const std::map<std::string, std::string> bounds{{"directory_lookups_at_once", "5"}, {"directory_lookups_per_hour", "1"}};
    auto alice = server.open("alice", Environment::development, "+1 555 123 4567");
    auto bobClient = server.open("bob");
    auto bob = serverFor(server, "bob");
    ASSERT_TRUE(alice && bobClient && bob && setBounds(*bob, bounds));
    ASSERT_TRUE(bob->begin());
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(bob->exec("SELECT vt_identity_by_phone('+1555000010" + std::to_string(i) + "')"));
    ASSERT_TRUE(bob->exec("ROLLBACK"));
    int answered = 0;
    for (int i = 0; i < 100 && run(*bob, "SELECT vt_identity_by_phone('+15550000" + std::to_string(200 + i) + "')"); ++i) ++answered;
    EXPECT_EQ(answered, 2);
    EXPECT_EQ(bob->lastState(), "VT007");
    // Entering the directory again gives him no fresh budget.
    ASSERT_TRUE(run(*bob, "SELECT vt_enter_directory('bob@example.com', 'Bob', 'B', '')"));
    EXPECT_FALSE(run(*bob, "SELECT vt_identity_by_email('alice@example.com')"));
    auto refused = bobClient->lookUpIdentityByEmail("alice@example.com");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().code, static_cast<int>(ErrorCode::requestRateLimited));
    EXPECT_NE(refused.error().description.find("too many look-ups"), std::string::npos) << refused.error().description;

    // A budget his own transaction made answers nothing, since rolling it back would make a fresh one.
    ASSERT_EQ(PostgresTestCluster::shared().ensureUser(server.database(), "mallory"), "");
    auto mallory = serverFor(server, "mallory");
    ASSERT_TRUE(mallory && setBounds(*mallory, bounds) && mallory->begin() && mallory->exec("SELECT vt_enter_directory('m@example.com', 'M', 'M', '')"));
    EXPECT_FALSE(mallory->exec("SELECT vt_identity_by_email('alice@example.com')"));
    ASSERT_TRUE(mallory->exec("ROLLBACK"));

    auto found = alice->lookUpIdentityByEmail("bob@example.com");
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_EQ(found->userRecordID, bobClient->userRecordID().value());
}

// Anyone may start the sweep of unused blobs, but only with the store's lifetime: a blob alice
// just stopped using stays for her to list again.
TEST(PostgresAttack, TheSweepKeepsTheStoresBlobLifetime) {
    PostgresServer server;
    auto scene = setUpScene(server);
    ASSERT_TRUE(scene);
    ModifyRequest drop;
    drop.recordIDsToDelete = {RecordID("p1", ZoneID("Trip"))};
    ASSERT_FALSE(scene->alice->modifyRecords(privateDB, drop).error);
    auto bob = serverFor(server, "bob");
    auto admin = rawSession(server, PostgresTestCluster::adminRole);
    ASSERT_TRUE(bob && admin);
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(run(*bob, filled("SELECT {S}.vt_sweep_assets(0)", *scene)));
    EXPECT_EQ(scalar(*admin, filled("SELECT count(*) FROM assets WHERE hash = '{hash}'", *scene)), "1");
}

// The store bounds what one user may pile up: a record's size, his zones, his uploads under
// way and a blob's size (here set low, as an administrator may).
TEST(PostgresAttack, OneUserCannotFillTheStore) {
    PostgresServer server;
    auto scene = setUpScene(server);
    ASSERT_TRUE(scene);
    server.setLimits({{"record_bytes", 4000}, {"zones_per_user", 4}, {"open_uploads_per_user", 2}, {"asset_bytes", 1000}});
    Record huge("VTAsset", RecordID("huge"));
    huge.set("notes", std::string(5000, 'x'));
    auto saved = save(*scene->bob, privateDB, {huge});
    ASSERT_TRUE(saved.error);
    ASSERT_FALSE(saved.saveResults.empty());
    ASSERT_FALSE(saved.saveResults[0].result);
    EXPECT_EQ(saved.saveResults[0].result.error().code, static_cast<int>(ErrorCode::limitExceeded)) << saved.saveResults[0].result.error().text();
    EXPECT_EQ(saved.saveResults[0].result.error().description, "the record is too large");
    EXPECT_FALSE(save(*scene->bob, privateDB, {Record("VTAsset", RecordID("small"))}).error) << "a record within the bound";

    // bob has his default zone and "Offer"; two more reach the bound.
    auto zones = scene->bob->saveZones(privateDB, {RecordZone{ZoneID("Z1")}, RecordZone{ZoneID("Z2")}, RecordZone{ZoneID("Z3")}});
    ASSERT_EQ(zones.size(), 3u);
    EXPECT_FALSE(zones[0].result) << "the whole request fails once one zone is over the bound";

    auto bob = serverFor(server, "bob");
    ASSERT_TRUE(bob && setBounds(*bob, {{"open_uploads_per_user", "2"}, {"asset_bytes", "1000"}}));
    const std::string first = scalar(*bob, "SELECT vt_asset_begin()");
    const std::string second = scalar(*bob, "SELECT vt_asset_begin()");
    EXPECT_EQ(achieved(*bob, "SELECT vt_asset_begin()"), "") << "a third upload under way";
    EXPECT_EQ(achieved(*bob, "SELECT count(*) FROM (SELECT vt_asset_append(" + first + ", decode(repeat('ab', 1001), 'hex'))) done"), "")
        << "a blob over the bound";
    EXPECT_EQ(achieved(*bob, "SELECT count(*) FROM (SELECT vt_asset_append(" + second + ", decode(repeat('ab', 999), 'hex'))) done"), "it answered 1");
}

// The server writes for bob into alice's zone "Team" around the back end. He cannot give a change a number of his
// own: not one she has read past, which would hide his change from her, nor one far ahead, after
// which hers would go unseen. What he writes takes the zone's next numbers, and her next fetch
// from where she was sees all of it.
TEST(PostgresAttack, TheServerNumbersEveryChange) {
    PostgresServer server;
    auto scene = setUpScene(server);
    ASSERT_TRUE(scene);
    const ZoneID team("Team");
    auto before = scene->alice->fetchZoneChanges(privateDB, team, std::nullopt);
    ASSERT_TRUE(before) << before.error().text();
    auto bob = serverFor(server, "bob");
    ASSERT_TRUE(bob);
    EXPECT_FALSE(run(*bob, filled("UPDATE {S}.records SET fields = '{}', modifier = '{bob}', seq = 0 WHERE zone = {team}", *scene)));
    EXPECT_FALSE(run(*bob, filled("INSERT INTO {S}.records (zone, name, type, tag, fields, created, creator, modified, modifier, seq) "
                                  "VALUES ({team}, 'ahead', 'VTAsset', 't', '{}', 0, '{bob}', 0, '{bob}', 9223372036854775000)",
                                  *scene)));
    ASSERT_TRUE(bob->begin() &&
                bob->exec(filled("SELECT {S}.vt_lock_zone({team});"
                                 "UPDATE {S}.records SET fields = '{}', tag = 'by bob', modifier = '{bob}' WHERE zone = {team} AND name = 't1';"
                                 "INSERT INTO {S}.records (zone, name, type, tag, fields, created, creator, modified, modifier) "
                                 "VALUES ({team}, 'b1', 'VTAsset', 't', '{}', 0, '{bob}', 0, '{bob}'), "
                                 "({team}, 'b2', 'VTAsset', 't', '{}', 0, '{bob}', 0, '{bob}');"
                                 "SELECT {S}.vt_delete_record({team}, 'b1')",
                                 *scene)) &&
                bob->commit())
        << bob->lastError();

    auto after = scene->alice->fetchZoneChanges(privateDB, team, before->token);
    ASSERT_TRUE(after) << after.error().text();
    std::vector<std::string> changed, deleted;
    for (const auto& record : after->changed) changed.push_back(record.recordID().recordName);
    for (const auto& [id, type] : after->deleted) deleted.push_back(id.recordName);
    std::sort(changed.begin(), changed.end());
    EXPECT_EQ(changed, (std::vector<std::string>{"b2", "t1"}));
    EXPECT_EQ(deleted, (std::vector<std::string>{"b1"}));
    // Her own save after his is seen from his changes on.
    ASSERT_FALSE(save(*scene->alice, privateDB, {Record("VTAsset", RecordID("a1", team))}).error);
    auto later = scene->alice->fetchZoneChanges(privateDB, team, after->token);
    ASSERT_TRUE(later) << later.error().text();
    ASSERT_EQ(later->changed.size(), 1u);
    EXPECT_EQ(later->changed[0].recordID().recordName, "a1");
}

// The store counts what each user holds: the records and tombstones of a zone (in the public
// zone, his own) and the bytes of all his records. bob fills his share, set low here as an
// administrator may, and is refused; a deleted record's name, saved again, takes its tombstone's
// place; alice still publishes; the client reads the refusal as a full store.
TEST(PostgresAttack, RecordsAreBoundedPerZoneAndPerUser) {
    PostgresServer server;
    auto scene = setUpScene(server);
    ASSERT_TRUE(scene);
    auto admin = rawSession(server, PostgresTestCluster::adminRole);
    auto bob = serverFor(server, "bob");
    server.setLimits({{"records_per_zone", 4}});
    ASSERT_TRUE(admin && bob && setBounds(*bob, {{"records_per_zone", "4"}}));
    auto insert = [&](const std::string& zone, const std::string& name, std::size_t fieldBytes = 2) {
        return run(*bob, filled("INSERT INTO {S}.records (zone, name, type, tag, fields, created, creator, modified, modifier) "
                                                  "VALUES (" + zone + ", '" + name + "', 'VTAsset', 't', '" + std::string(fieldBytes, '{') +
                                                  "', 0, '{bob}', 0, '{bob}')",
                                                  *scene));
    };
    // His default zone holds "mine": three more reach the bound.
    for (const char* name : {"r2", "r3", "r4"}) ASSERT_TRUE(insert("{bobzone}", name)) << name << ": " << bob->lastError();
    EXPECT_FALSE(insert("{bobzone}", "r5"));
    EXPECT_EQ(bob->lastState(), "VT025") << bob->lastError();
    ASSERT_EQ(scalar(*bob, filled("SELECT {S}.vt_delete_record({bobzone}, 'r4')", *scene)), "t");
    EXPECT_FALSE(insert("{bobzone}", "r5")) << "a tombstone keeps its place";
    EXPECT_TRUE(insert("{bobzone}", "r4")) << bob->lastError();

    // In the public zone the bound is each user's: bob's two and two more, and alice publishes still.
    for (const char* name : {"B3", "B4"}) ASSERT_TRUE(insert("{public}", name)) << name << ": " << bob->lastError();
    EXPECT_FALSE(insert("{public}", "B5"));
    EXPECT_FALSE(save(*scene->alice, DatabaseScope::publicScope, {Record("Gallery", RecordID("G3")), Record("Gallery", RecordID("G4"))}).error);

    auto saved = save(*scene->bob, privateDB, {Record("VTAsset", RecordID("r6"))});
    ASSERT_TRUE(saved.error);
    EXPECT_EQ(saved.error->code, static_cast<int>(ErrorCode::quotaExceeded)) << saved.error->text();
    EXPECT_EQ(saved.error->description, "the zone holds as many records as the store allows (4)");

    // All his records' bytes: what he holds now and 1000 more.
    const std::string held = scalar(*admin, filled("SELECT sum(bytes) FROM holdings WHERE holder = '{bob}'", *scene));
    const std::string bound = std::to_string(std::stoll(held) + 1000);
    server.setLimits({{"records_per_zone", 4}, {"record_bytes_per_user", std::stod(bound)}});
    ASSERT_TRUE(setBounds(*bob, {{"record_bytes_per_user", bound}}));
    EXPECT_FALSE(insert("{bobshared}", "wide", 1000));
    EXPECT_EQ(bob->lastState(), "VT025") << bob->lastError();
    EXPECT_TRUE(insert("{bobshared}", "narrow", 900)) << bob->lastError();
    EXPECT_FALSE(save(*scene->alice, privateDB, {Record("VTAsset", RecordID("more", ZoneID("Trip")))}).error) << "alice's room is her own";
}

// bob sends blobs over raw SQL: all the bytes he sent that the store keeps are bounded (here set
// low), with uploads under way; once no record uses his blobs and the store lets them go, he has
// room again. A client over the bound reads it as a full store.
TEST(PostgresAttack, TheBlobsOneUserSendsAreBoundedInAll) {
    PostgresServer server;
    auto client = server.open("bob");
    ASSERT_TRUE(client);
    auto bob = serverFor(server, "bob");
    auto admin = rawSession(server, PostgresTestCluster::adminRole);
    server.setLimits({{"blob_bytes_per_user", 2500}, {"blob_lifetime_seconds", 0}});
    ASSERT_TRUE(bob && admin && setBounds(*bob, {{"blob_bytes_per_user", "2500"}, {"blob_lifetime_seconds", "0"}}));
    auto upload = [&](const std::string& byte) { return rawUpload(*bob, byte); };
    EXPECT_EQ(upload("01"), "it answered t");
    EXPECT_EQ(upload("02"), "it answered t");
    EXPECT_EQ(upload("03"), "VT025") << "3000 bytes in all";

    vt::test::TempDir files;
    vt::test::writeFile(files / "photo.jpg", std::string(1000, 'p'));
    Record photo("VTAsset", RecordID("photo"));
    photo.set("image", Asset(files / "photo.jpg"));
    auto saved = save(*client, privateDB, {photo});
    ASSERT_EQ(saved.saveResults.size(), 1u);
    ASSERT_FALSE(saved.saveResults[0].result);
    EXPECT_EQ(saved.saveResults[0].result.error().code, static_cast<int>(ErrorCode::quotaExceeded)) << saved.saveResults[0].result.error().text();

    ASSERT_TRUE(run(*bob, "SELECT vt_sweep_assets(0)"));
    EXPECT_EQ(scalar(*admin, "SELECT count(*) FROM assets"), "0");
    EXPECT_EQ(upload("03"), "it answered t");
    EXPECT_FALSE(save(*client, privateDB, {photo}).error);
}

// Any user's request may run the sweep, and one for bob keeps its transaction open after it let
// alice's unused blob go: her next upload must not wait for it (she gives up on any lock after a
// second).
TEST(PostgresAttack, ASweepHoldsNothingAnotherUsersUploadWaitsFor) {
    PostgresServer server;
    ASSERT_TRUE(server.open("alice") && server.open("bob"));
    auto alice = serverFor(server, "alice");
    auto bob = serverFor(server, "bob");
    auto admin = rawSession(server, PostgresTestCluster::adminRole);
    ASSERT_TRUE(alice && bob && admin && setBounds(*alice, {{"blob_lifetime_seconds", "0"}}) &&
                setBounds(*bob, {{"blob_lifetime_seconds", "0"}}));
    auto upload = [&](const std::string& byte) { return rawUpload(*alice, byte); };
    ASSERT_EQ(upload("01"), "it answered t");
    ASSERT_TRUE(bob->begin() && bob->exec("SELECT vt_sweep_assets(0)"));
    ASSERT_NE(scalar(*bob, "SELECT count(*) FROM pg_locks WHERE pid = pg_backend_pid() AND mode = 'RowExclusiveLock'"), "0")
        << "the sweep wrote nothing";
    ASSERT_TRUE(alice->exec("SET lock_timeout = '1s'"));
    EXPECT_EQ(upload("02"), "it answered t");
    ASSERT_TRUE(bob->commit());
    EXPECT_EQ(scalar(*admin, "SELECT count(*) FROM assets"), "1");
    EXPECT_EQ(scalar(*alice, "SELECT vt_blob_bytes_held()"), "1000");
}

// The server runs every user's name through the directory for bob: he sees himself and alice, with whom he
// shares zones, and not carol. Inviting her by record name does not introduce her either;
// her exact address does, to him and to a client that asks by record name afterwards.
TEST(PostgresAttack, TheDirectoryShowsOnlyThoseTheCallerKnows) {
    PostgresServer server;
    auto scene = setUpScene(server);
    ASSERT_TRUE(scene);
    auto carol = server.open("carol");
    auto dave = server.open("dave");
    ASSERT_TRUE(carol && dave);
    auto bob = serverFor(server, "bob");
    ASSERT_TRUE(bob);
    const std::string dump = filled("SELECT coalesce(string_agg(i.email, ',' ORDER BY i.email), '') "
                                    "FROM unnest(ARRAY['alice', 'bob', 'carol', 'dave']) n "
                                    "CROSS JOIN LATERAL {S}.vt_identity({S}.vt_user_record(n)) i",
                                    *scene);
    EXPECT_EQ(scalar(*bob, dump), "alice@example.com,bob@example.com");
    EXPECT_EQ(achieved(*bob, filled("INSERT INTO {S}.share_participants (zone, member, position, role, permission, acceptance) "
                                    "VALUES ({bobshared}, {S}.vt_user_record('carol'), 2, 3, 1, 1)",
                                    *scene)),
              "")
        << "an invitation to someone he cannot name otherwise";
    EXPECT_EQ(scalar(*bob, dump), "alice@example.com,bob@example.com");

    const std::string carolName = carol->userRecordID()->recordName;
    EXPECT_EQ(scalar(*bob, filled("SELECT {S}.vt_identity_by_email('CAROL@example.com')", *scene)), carolName);
    EXPECT_EQ(scalar(*bob, dump), "alice@example.com,bob@example.com,carol@example.com");

    // The same through a client: the record name alone finds nobody, the address first does.
    auto byName = dave->lookUpIdentityByRecordID(*carol->userRecordID());
    ASSERT_FALSE(byName);
    EXPECT_EQ(byName.error().code, 11);
    ASSERT_TRUE(dave->lookUpIdentityByEmail("carol@example.com"));
    byName = dave->lookUpIdentityByRecordID(*carol->userRecordID());
    ASSERT_TRUE(byName) << byName.error().text();
    EXPECT_EQ(byName->emailAddress, "carol@example.com");
}

// bob uploads over raw SQL: the store stops a blob at its bound (250,000,000 bytes unless the
// server's configuration sets another), while he appends and again when he finishes.
TEST(PostgresAttack, ABlobStopsAtTheStoresBound) {
    PostgresServer server;
    ASSERT_TRUE(server.open("bob"));
    auto bob = serverFor(server, "bob");
    auto admin = rawSession(server, PostgresTestCluster::adminRole);
    ASSERT_TRUE(bob && admin);
    const std::string upload = scalar(*bob, "SELECT vt_asset_begin()");
    // Stands for the 249,999,999 bytes he already sent.
    ASSERT_TRUE(admin->exec("UPDATE asset_uploads SET size = 249999999 WHERE object = " + upload));
    const std::string append = "SELECT count(*) FROM (SELECT vt_asset_append(" + upload + ", decode(";
    EXPECT_EQ(achieved(*bob, append + "'abcd', 'hex'))) done"), "") << "one byte past the default bound";
    EXPECT_EQ(achieved(*bob, append + "'ab', 'hex'))) done"), "it answered 1") << "up to the bound";

    // The server's bound is lowered (its configuration changed) while an upload is under way: it
    // no longer finishes.
    ASSERT_TRUE(setBounds(*bob, {{"asset_bytes", "1000"}}));
    const std::string second = scalar(*bob, "SELECT vt_asset_begin()");
    ASSERT_EQ(achieved(*bob, "SELECT count(*) FROM (SELECT vt_asset_append(" + second + ", decode(repeat('ab', 999), 'hex'))) done"),
              "it answered 1");
    ASSERT_TRUE(setBounds(*bob, {{"asset_bytes", "500"}}));
    const std::string hash = scalar(*admin, "SELECT encode(sha256(decode(repeat('ab', 999), 'hex')), 'hex')");
    EXPECT_EQ(achieved(*bob, "SELECT vt_asset_finish(" + second + ", '" + hash + "')"), "");
    EXPECT_EQ(scalar(*admin, "SELECT count(*) FROM assets WHERE hash = '" + hash + "'"), "0");
}

// alice took her gallery "GD" down. bob publishes under its name, through his back end and in
// plain SQL: each is refused, so whoever kept the gallery's address still learns it is gone, and the
// name stays hers to publish again.
TEST(PostgresAttack, ADeletedPublicNameStaysItsCreators) {
    PostgresServer server;
    auto scene = setUpScene(server);
    auto carol = server.open("carol");
    ASSERT_TRUE(scene && carol);
    Record gallery("Gallery", RecordID("GD"));
    gallery.set("title", std::string("alice's old gallery"));
    ASSERT_FALSE(save(*scene->alice, DatabaseScope::publicScope, {gallery}).error);
    ModifyRequest unpublish;
    unpublish.recordIDsToDelete = {RecordID("GD")};
    ASSERT_FALSE(scene->alice->modifyRecords(DatabaseScope::publicScope, unpublish).error);
    const std::string before = everything(server);

    Record taken("Gallery", RecordID("GD"));
    taken.set("title", std::string("bob's page at her address"));
    auto saved = save(*scene->bob, DatabaseScope::publicScope, {taken});
    ASSERT_EQ(saved.saveResults.size(), 1u);
    ASSERT_FALSE(saved.saveResults[0].result);
    EXPECT_EQ(saved.saveResults[0].result.error().code, static_cast<int>(ErrorCode::permissionFailure)) << saved.saveResults[0].result.error().text();
    auto bob = serverFor(server, "bob");
    ASSERT_TRUE(bob);
    EXPECT_FALSE(run(*bob, filled("INSERT INTO {S}.records (zone, name, type, tag, fields, created, creator, modified, modifier) "
                                  "VALUES ({public}, 'GD', 'Gallery', 't', '{}', 0, '{bob}', 0, '{bob}')",
                                  *scene)));
    EXPECT_NE(bob->lastError().find("belongs to the user who published it"), std::string::npos) << bob->lastError();
    EXPECT_EQ(everything(server), before) << "bob took the name";

    // Readers still see the gallery gone: a client by its ID, and the gallery web server.
    auto fetched = carol->fetchRecords(DatabaseScope::publicScope, {RecordID("GD")}, std::nullopt);
    ASSERT_EQ(fetched.size(), 1u);
    ASSERT_FALSE(fetched[0].result);
    EXPECT_EQ(fetched[0].result.error().code, static_cast<int>(ErrorCode::unknownItem));
    auto web = rawSession(server, "vantrel_gallery");
    ASSERT_TRUE(web);
    EXPECT_EQ(scalar(*web, filled("SELECT count(*) FROM {S}.vt_fetch_record({public}, 'GD')", *scene)), "0");

    EXPECT_FALSE(save(*scene->alice, DatabaseScope::publicScope, {gallery}).error) << "alice publishes under her name again";
}

// Sessions of the server working for one user, each with its own connection, count what they
// add in transactions that are all open at once, then commit together: whatever order the commits take, the user
// never holds more than his quota (set low here, as an administrator may).
TEST(PostgresAttack, ConcurrentSessionsOfOneUserNeverPassHisQuota) {
    constexpr int sessions = 8;
    const struct {
        const char* what;
        // What bob holds, and the bound set from it ({held}): its name and value.
        const char* held;
        const char* bound;
        const char* limit;
        // Run in session i's open transaction; {i} is replaced by i.
        std::vector<const char*> adds;
        const char* total;
    } races[] = {
        {"blob bytes", "SELECT 0", "blob_bytes_per_user", "2500",
         {"SELECT vt_asset_append(vt_asset_begin(), decode(repeat(lpad(to_hex({i}), 2, '0'), 1000), 'hex'))"},
         // Uploads under way count: their bytes are on the server's disk.
         "SELECT (SELECT sum(length(lo_get(oid))) FROM pg_largeobject_metadata)"},
        {"record bytes across zones", "SELECT coalesce(sum(bytes), 0) FROM holdings WHERE holder = vt_user_record('bob')",
         "record_bytes_per_user", "{held} + 1500",
         {"SELECT vt_lock_zone(id) FROM zones WHERE owner = vt_user_record('bob') AND name = 'race{i}'",
          "INSERT INTO records (zone, name, type, tag, fields, created, creator, modified, modifier) "
          "SELECT id, 'r', 'VTAsset', 't', repeat('x', 1000), 0, vt_me(), 0, vt_me() FROM zones "
          "WHERE owner = vt_user_record('bob') AND name = 'race{i}'"},
         "SELECT sum(bytes) FROM holdings WHERE holder = vt_user_record('bob')"},
    };
    // At another isolation too: a snapshot taken before the others commit.
    for (const std::string begin : {"BEGIN", "BEGIN ISOLATION LEVEL REPEATABLE READ"}) {
        for (const auto& race : races) {
            SCOPED_TRACE(std::string(race.what) + " after " + begin);
            PostgresServer server;
            ASSERT_TRUE(server.open("bob"));
            auto admin = rawSession(server, PostgresTestCluster::adminRole);
            ASSERT_TRUE(admin);
            std::vector<std::unique_ptr<postgres::PgConnection>> bobs;
            for (int i = 0; i < sessions; ++i) {
                bobs.push_back(serverFor(server, "bob"));
                // A session that waits for another still in its transaction fails instead of hanging.
                ASSERT_TRUE(bobs.back() && bobs.back()->exec("SET lock_timeout = '30s'"));
                ASSERT_TRUE(run(*bobs.back(), "INSERT INTO zones (scope, owner, name) VALUES (2, vt_me(), 'race" + std::to_string(i) + "')"));
            }

            const std::string held = scalar(*admin, race.held);
            const std::string limit = scalar(*admin, "SELECT (" + replaced(race.limit, "{held}", held) + ")::bigint");
            for (auto& bob : bobs) ASSERT_TRUE(setBounds(*bob, {{race.bound, limit}}));

            std::barrier allOpen(sessions);
            std::atomic<int> committed = 0;
            std::vector<std::thread> threads;
            for (int i = 0; i < sessions; ++i) {
                threads.emplace_back([&, i] {
                    auto& bob = *bobs[i];
                    bool added = static_cast<bool>(bob.begin(begin));
                    for (const char* add : race.adds) added = added && bob.exec(replaced(add, "{i}", std::to_string(i)));
                    EXPECT_TRUE(added) << "session " << i << " could not add within the quota: " << bob.lastError();
                    allOpen.arrive_and_wait();
                    if (bob.commit()) ++committed;
                    else EXPECT_TRUE(bob.lastState() == "VT025" || bob.lastState() == "40001") << bob.lastError();
                });
            }
            for (auto& thread : threads) thread.join();
            EXPECT_GE(committed.load(), 1);
            EXPECT_LE(std::stoll(scalar(*admin, race.total)), std::stoll(limit)) << committed.load() << " sessions committed";
        }
    }
}

// A version 7 store where bob made large objects himself, before the store took that from users:
// the upgrade removes those that no blob row of either environment names, and keeps every blob,
// whoever owns its large object, and the store's own.
TEST(PostgresAttack, TheUpgradeToVersion8RemovesLargeObjectsNoBlobNames) {
    PostgresServer server;
    auto admin = rawSession(server, PostgresTestCluster::adminRole);
    ASSERT_TRUE(admin);
    installOldStore(*admin, "postgresql-schema-7.sql");
    oldUserRole(*admin, "alice");
    oldUserRole(*admin, "bob");
    auto alice = rawSession(server, "alice");
    ASSERT_TRUE(alice);
    ASSERT_EQ(rawUpload(*alice, "a1"), "it answered t");
    const std::string upload = scalar(*alice, "SELECT vt_asset_begin()");
    ASSERT_TRUE(alice->exec("SELECT vt_asset_append(" + upload + ", decode('a2a2', 'hex'))"));
    const std::string kept = scalar(*admin, "SELECT object FROM assets");
    const std::string content = scalar(*admin, "SELECT md5(lo_get(object)) FROM assets");
    const std::string production = postgres::PostgresBackend::schemaName(Environment::production);
    const struct {
        const char* what;
        const char* owner;
        const char* namedBy;  // a blob row that names it, if any
        bool stays;
    } objects[] = {
        {"bob's stray object", "bob", nullptr, false},
        {"an object of the group role", "vantrel_app", nullptr, false},
        {"bob's object that a blob of the other environment names", "bob", "INSERT INTO {P}.assets (hash, object, size) VALUES ('beef', {o}, 3)", true},
        {"a blob an older client made as alice", "alice", "INSERT INTO assets (hash, object, size) VALUES ('cafe', {o}, 3)", true},
        {"an upload under way an older client began as alice", "alice", "INSERT INTO asset_uploads (object, uploader) VALUES ({o}, 'alice')", true},
        {"the store's own object", PostgresTestCluster::adminRole, nullptr, true},
    };
    std::vector<std::string> made;
    for (const auto& object : objects) {
        made.push_back(scalar(*admin, "SELECT lo_from_bytea(0, 'abc')"));
        ASSERT_TRUE(admin->exec("ALTER LARGE OBJECT " + made.back() + " OWNER TO " + object.owner));
        if (!object.namedBy) continue;
        ASSERT_TRUE(admin->exec(replaced(replaced(object.namedBy, "{o}", made.back()), "{P}", production))) << object.what;
    }

    upgrade(*admin, "postgresql-upgrade-8.sql");
    EXPECT_EQ(scalar(*admin, "SELECT version FROM schema_version"), "8");
    for (std::size_t i = 0; i < made.size(); ++i)
        EXPECT_EQ(scalar(*admin, "SELECT count(*) FROM pg_largeobject_metadata WHERE oid = " + made[i]), objects[i].stays ? "1" : "0")
            << objects[i].what;
    EXPECT_EQ(scalar(*admin, "SELECT md5(lo_get(" + kept + "))"), content) << "alice's blob";
    EXPECT_EQ(scalar(*admin, "SELECT encode(lo_get(object), 'hex') FROM asset_uploads WHERE object = " + upload), "a2a2") << "alice's upload";
    upgrade(*admin, "postgresql-upgrade-9.sql");
    upgrade(*admin, "postgresql-upgrade-10.sql");
    upgrade(*admin, "postgresql-upgrade-11.sql");

    auto scene = setUpScene(server);
    ASSERT_TRUE(scene);
    expectEveryAttackRefused(server, *scene);
}

// The fresh install pins every function's search path as the upgrade does.
TEST(PostgresAttack, EveryFunctionSearchesTheSchemaThenPgTempLast) {
    PostgresServer server;
    auto admin = rawSession(server, PostgresTestCluster::adminRole);
    ASSERT_TRUE(admin);
    EXPECT_EQ(scalar(*admin, "SELECT count(*) FROM pg_proc WHERE pronamespace = '" + schema + "'::regnamespace "
                             "AND NOT coalesce(proconfig, '{}') @> ARRAY['search_path=" + schema + ", pg_temp']"),
              "0");
    EXPECT_NE(scalar(*admin, "SELECT count(*) FROM pg_proc WHERE pronamespace = '" + schema + "'::regnamespace"), "0");
}


// The store's advisory locks: the turn of change numbers that every write takes, and the sweep's.
const char* const storeAdvisoryLocks[] = {
    "SELECT count(*) FROM (SELECT pg_advisory_lock(hashtext('{S}.db_changes'), 1)) done",
    "SELECT pg_try_advisory_lock(hashtext('{S}.db_changes'), 1)",
    "SELECT count(*) FROM (SELECT pg_advisory_lock_shared(hashtext('{S}.db_changes'), 1)) done",
    "SELECT pg_try_advisory_lock(hashtext('{S}.assets'), 1)",
    "SELECT count(*) FROM (SELECT pg_advisory_xact_lock(hashtext('{S}.db_changes'), 1)) done",
};

// A session of the server working for bob takes the store's own advisory locks and idles outside
// any transaction: only the store's functions take them, and alice's save goes through.
TEST(PostgresAttack, NoUserHoldsTheStoresAdvisoryLocks) {
    PostgresServer server;
    auto scene = setUpScene(server);
    ASSERT_TRUE(scene);
    auto admin = rawSession(server, PostgresTestCluster::adminRole);
    auto bob = serverFor(server, "bob");
    ASSERT_TRUE(admin && bob);
    const std::string bobPid = std::to_string(PQbackendPID(bob->raw()));
    for (const char* take : storeAdvisoryLocks) EXPECT_EQ(achieved(*bob, filled(take, *scene)), "") << take;
    EXPECT_EQ(scalar(*admin, "SELECT count(*) FROM pg_locks WHERE locktype = 'advisory' AND pid = " + bobPid), "0");
    EXPECT_FALSE(save(*scene->alice, privateDB, {Record("VTAsset", RecordID("p2", ZoneID("Trip")))}).error);
}

// The database ends the server's session while it fetches a zone's changes for alice (here the
// administrator does, while a blob is on its way): her back end says the link was lost, which the
// sync engine tries again, and never hands over records whose blobs did not come. The next
// fetch brings them all.
TEST(PostgresAttack, AFetchWhoseSessionIsEndedFailsAndTheNextBringsEverything) {
    PostgresServer server;
    auto writer = server.open("alice");
    auto reader = server.open("alice");
    auto admin = rawSession(server, PostgresTestCluster::adminRole);
    ASSERT_TRUE(writer && reader && admin);
    vt::test::TempDir files;
    const ZoneID trip("Trip");
    ASSERT_TRUE(writer->saveZones(privateDB, {RecordZone{trip}})[0].result);
    std::vector<Record> records;
    std::map<std::string, std::string> contents;
    for (int i = 0; i < 3; ++i) {
        // Unlike any blob this process fetched before.
        const std::string name = "r" + std::to_string(i), content = name + " " + UUID::random().lowercaseString();
        vt::test::writeFile(files / name, content);
        Record record("VTAsset", RecordID(name, trip));
        record.set("image", Asset(files / name));
        records.push_back(record);
        contents[name] = content;
    }
    ASSERT_FALSE(save(*writer, privateDB, records).error);

    ASSERT_TRUE(admin->exec("BEGIN; LOCK TABLE pg_largeobject IN ACCESS EXCLUSIVE MODE"));
    auto fetched = std::async(std::launch::async, [&] { return reader->fetchZoneChanges(privateDB, trip, std::nullopt); });
    auto ender = rawSession(server, PostgresTestCluster::adminRole);
    ASSERT_TRUE(ender);
    ASSERT_TRUE(endSessionWaitingForALock(*ender, PostgresTestCluster::serverRole));
    ASSERT_TRUE(admin->exec("COMMIT"));
    auto ended = fetched.get();
    ASSERT_FALSE(ended) << "a fetch whose session was ended reported " << ended->changed.size() << " records";
    EXPECT_TRUE(ended.error().is(ErrorCode::networkFailure)) << ended.error().text();

    auto again = reader->fetchZoneChanges(privateDB, trip, std::nullopt);
    ASSERT_TRUE(again) << again.error().text();
    ASSERT_EQ(again->changed.size(), 3u);
    for (const auto& record : again->changed) {
        auto image = record.get<Asset>("image");
        ASSERT_TRUE(image && !image->fileURL().empty()) << record.recordID().recordName;
        std::ifstream in(image->fileURL(), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), contents[record.recordID().recordName]);
    }
}

// bob reads alice's shared zone, its photos and their previews, while the database ends the
// server's session mid-way: as it reads the rows (the zone's changes page by page, or a query) or a preview's bytes
// (here each waits for a table the administrator holds, as it would behind a slow line). The read
// fails as a network failure, never as a shorter answer that passes for the whole zone, and the
// next read brings every photo with its preview.
TEST(PostgresAttack, AShareReadWhoseSessionIsEndedFailsAndTheNextBringsEveryPreview) {
    PostgresServer server;
    auto scene = setUpScene(server);
    ASSERT_TRUE(scene);
    auto admin = rawSession(server, PostgresTestCluster::adminRole);
    auto ender = rawSession(server, PostgresTestCluster::adminRole);
    ASSERT_TRUE(admin && ender);
    const ZoneID inShared("Shared", scene->alice->userRecordID()->recordName);
    std::map<std::string, std::string> previews;
    std::vector<Record> photos;
    for (int i = 0; i < 3; ++i) {
        // Unlike any blob this process fetched before.
        const std::string name = "photo" + std::to_string(i), content = name + " " + UUID::random().lowercaseString();
        vt::test::writeFile(scene->files / name, content);
        Record photo("VTAsset", RecordID(name, ZoneID("Shared")));
        photo.set("preview", Asset(scene->files / name));
        photos.push_back(photo);
        previews[name] = content;
    }
    ASSERT_FALSE(save(*scene->alice, privateDB, photos).error);

    // Every photo of the zone with its preview's bytes, or why not.
    auto everyPreview = [&](const std::vector<Record>& records) {
        std::map<std::string, std::string> got;
        for (const auto& record : records) {
            auto preview = record.get<Asset>("preview");
            if (preview && !preview->fileURL().empty()) got[record.recordID().recordName] = vt::test::readFile(preview->fileURL());
        }
        return got;
    };
    using Read = std::function<CloudResult<std::vector<Record>>(CloudBackend&)>;
    const Read changes = [&](CloudBackend& bob) -> CloudResult<std::vector<Record>> {
        std::vector<Record> out;
        std::optional<ChangeToken> token;
        for (;;) {
            auto page = bob.fetchZoneChanges(DatabaseScope::sharedScope, inShared, token);
            if (!page) return page.error();
            out.insert(out.end(), page->changed.begin(), page->changed.end());
            if (!page->moreComing) return out;
            token = page->token;
        }
    };
    const Read query = [&](CloudBackend& bob) -> CloudResult<std::vector<Record>> {
        Query q;
        q.recordType = "VTAsset";
        q.zoneID = inShared;
        auto page = bob.query(DatabaseScope::sharedScope, q, std::nullopt);
        if (!page) return page.error();
        return page->records;
    };
    struct Case {
        const char* what;
        const char* heldTable;
        Read read;
    };
    // The previews' bytes first: once fetched, they are at hand and read from the store no more.
    const Case cases[] = {{"the zone's changes, at a preview", "pg_largeobject", changes},
                          {"the zone's changes, at the rows", "records", changes},
                          {"a query, at the rows", "records", query}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A client of its own each time, so that no preview is at hand from before.
        auto bob = server.open("bob");
        ASSERT_TRUE(bob);
        ASSERT_TRUE(admin->exec(std::string("BEGIN; LOCK TABLE ") + c.heldTable + " IN ACCESS EXCLUSIVE MODE"));
        auto ended = std::async(std::launch::async, [&] { return c.read(*bob); });
        ASSERT_TRUE(endSessionWaitingForALock(*ender, PostgresTestCluster::serverRole));
        ASSERT_TRUE(admin->exec("COMMIT"));
        auto answer = ended.get();
        ASSERT_FALSE(answer) << "a read whose session was ended passed for the whole zone with " << everyPreview(*answer).size() << " of "
                             << previews.size() << " previews";
        EXPECT_TRUE(answer.error().is(ErrorCode::networkFailure)) << answer.error().text();

        auto again = c.read(*bob);
        ASSERT_TRUE(again) << again.error().text();
        EXPECT_EQ(everyPreview(*again), previews);
    }
}

// What a schema holds, as one text with its name taken out: its functions (with their settings
// and grants), policies, tables, columns, column grants and triggers.
std::string schemaDigest(postgres::PgConnection& admin, const std::string& name) {
    const std::string n = "'" + name + "'";
    return replaced(scalar(admin, "SELECT string_agg(x, E'\\n' ORDER BY x) FROM ("
                                  "SELECT 'function ' || p.oid::regprocedure::text || ' ' || l.lanname || ' ' || p.provolatile::text || p.prosecdef::text || ' ' "
                                  "|| pg_get_function_result(p.oid) || ' ' || coalesce(array_to_string(p.proconfig, ','), '') || ' ' "
                                  "|| coalesce(p.proacl::text, '') || ' ' || p.prosrc AS x "
                                  "FROM pg_proc p JOIN pg_language l ON l.oid = p.prolang WHERE p.pronamespace = " + n + "::regnamespace "
                                  "UNION ALL SELECT 'policy ' || tablename || ' ' || policyname || ' ' || permissive || ' ' || cmd || ' ' || roles::text "
                                  "|| ' ' || coalesce(qual, '') || ' ' || coalesce(with_check, '') FROM pg_policies WHERE schemaname = " + n + " "
                                  "UNION ALL SELECT 'relation ' || relname || ' ' || relkind::text || ' ' || coalesce(relacl::text, '') || relrowsecurity::text "
                                  "|| relforcerowsecurity::text FROM pg_class WHERE relnamespace = " + n + "::regnamespace "
                                  "UNION ALL SELECT 'column ' || table_name || ' ' || column_name || ' ' || data_type || ' ' || is_nullable || ' ' "
                                  "|| coalesce(column_default, '') FROM information_schema.columns WHERE table_schema = " + n + " "
                                  "UNION ALL SELECT 'grant ' || c.relname || ' ' || a.attname || ' ' || a.attacl::text FROM pg_attribute a "
                                  "JOIN pg_class c ON c.oid = a.attrelid WHERE c.relnamespace = " + n + "::regnamespace AND a.attacl IS NOT NULL "
                                  "UNION ALL SELECT 'trigger ' || pg_get_triggerdef(t.oid) FROM pg_trigger t JOIN pg_class c ON c.oid = t.tgrelid "
                                  "WHERE c.relnamespace = " + n + "::regnamespace AND NOT t.tgisinternal) d"),
                    name, "<schema>");
}

// A store installed at version 8 (which let users take advisory locks), 9 (whose change channels
// followed from the login) or 10 (whose users logged in as roles of their own) and upgraded holds
// the same functions, policies and grants as a fresh one (the other environment of the
// database), keeps what it held, makes each user role a user of the server whose role keeps no
// right in the store, and then holds as a new store.
TEST(PostgresAttack, TheUpgradeToVersion11EndsEqualToAFreshStore) {
    const struct {
        const char* fixture;
        std::vector<const char*> scripts;
    } stores[] = {{"postgresql-schema-8.sql", {"postgresql-upgrade-9.sql", "postgresql-upgrade-10.sql", "postgresql-upgrade-11.sql"}},
                  {"postgresql-schema-9.sql", {"postgresql-upgrade-10.sql", "postgresql-upgrade-11.sql"}},
                  {"postgresql-schema-10.sql", {"postgresql-upgrade-11.sql"}}};
    for (const auto& store : stores) {
        SCOPED_TRACE(store.fixture);
        PostgresServer server;
        auto admin = rawSession(server, PostgresTestCluster::adminRole);
        ASSERT_TRUE(admin);
        installOldStore(*admin, store.fixture);
        oldUserRole(*admin, "alice");
        // Version 8 had already taken pg_notify from users; version 9 took the advisory locks.
        ASSERT_TRUE(admin->exec("REVOKE EXECUTE ON FUNCTION pg_notify(text, text) FROM PUBLIC"));
        if (store.scripts.size() > 2) {
            ASSERT_TRUE(admin->exec("DO $$ DECLARE f regprocedure; BEGIN FOR f IN SELECT oid::regprocedure FROM pg_proc "
                                    "WHERE proname ~ '^pg_(try_)?advisory_(xact_)?lock(_shared)?$' LOOP "
                                    "EXECUTE format('GRANT EXECUTE ON FUNCTION %s TO PUBLIC', f); END LOOP; END $$;"));
        }
        ASSERT_TRUE(admin->exec("INSERT INTO zones (scope, owner, name) VALUES (2, 'writer', 'Z');"
                                "INSERT INTO users (record_name, name) VALUES ('writer', 'writer');"
                                "INSERT INTO records (zone, name, type, tag, fields, created, creator, modified, modifier) "
                                "SELECT id, 'r', 'VTAsset', 't', '{}', 0, 'writer', 0, 'writer' FROM zones WHERE owner = 'writer'"));
        expectRefusedUntilUpgraded(server);

        for (const char* script : store.scripts) upgrade(*admin, script);
        EXPECT_EQ(scalar(*admin, "SELECT version FROM schema_version"), "11");
        EXPECT_EQ(scalar(*admin, "SELECT string_agg(r.name || '@' || z.owner || ':' || h.entries, ',') FROM records r "
                                 "JOIN zones z ON z.id = r.zone JOIN holdings h ON h.zone = z.id"),
                  "r@writer:1");
        EXPECT_EQ(scalar(*admin, "SELECT record_name FROM server_users WHERE name = 'alice'"), embedded::EmbeddedBackend::userRecordName("alice"));
        for (const char* right : {"has_schema_privilege('vantrel_app', 'vantrel_development', 'USAGE')",
                                  "has_table_privilege('vantrel_app', 'records', 'SELECT')",
                                  "has_function_privilege('vantrel_app', 'vt_fetch_record(bigint, text)', 'EXECUTE')",
                                  "has_database_privilege('alice', current_database(), 'CONNECT')",
                                  "has_function_privilege('vantrel_app', 'pg_advisory_lock(integer, integer)', 'EXECUTE')"})
            EXPECT_EQ(scalar(*admin, std::string("SELECT ") + right), "f") << right;
        const std::string production = postgres::PostgresBackend::schemaName(Environment::production);
        // Names print unqualified on the search path.
        ASSERT_TRUE(admin->exec("SET search_path TO pg_catalog"));
        const std::string upgraded = schemaDigest(*admin, schema), fresh = schemaDigest(*admin, production);
        ASSERT_TRUE(admin->exec("SET search_path TO " + schema));
        ASSERT_FALSE(fresh.empty());
        EXPECT_EQ(upgraded, fresh);
        ASSERT_TRUE(admin->exec("DELETE FROM zones WHERE owner = 'writer'"));

        auto scene = setUpScene(server);
        ASSERT_TRUE(scene);
        expectEveryAttackRefused(server, *scene);
    }
}

// A store installed at version 9, whose directory gave an address to whoever named it first,
// keeps through the upgrade what users claimed, numbers in one form, and verifies none of it: the
// address two users held in two spellings, and the one the first client took, find nobody until
// the administrator verifies them.
TEST(PostgresAttack, TheUpgradesVerifyNoAddressClaimedBefore) {
    PostgresServer server;
    auto admin = rawSession(server, PostgresTestCluster::adminRole);
    ASSERT_TRUE(admin);
    installOldStore(*admin, "postgresql-schema-9.sql");
    ASSERT_TRUE(admin->exec("REVOKE EXECUTE ON FUNCTION pg_notify(text, text) FROM PUBLIC"));
    ASSERT_TRUE(admin->exec(
        "INSERT INTO users VALUES ('_first', 'first'), ('_second', 'second'), ('_taker', 'taker');"
        "INSERT INTO identities VALUES ('_first', 'dana@example.com', 'Dana', 'F', '5550100'), "
        "('_second', ' Dana@Example.com', 'D', 'S', '+15550100'), ('_taker', 'erin@example.com', 'T', 'T', '')"));
    expectRefusedUntilUpgraded(server);

    upgrade(*admin, "postgresql-upgrade-10.sql");
    upgrade(*admin, "postgresql-upgrade-11.sql");
    EXPECT_EQ(scalar(*admin, "SELECT version FROM schema_version"), "11");
    EXPECT_EQ(scalar(*admin, "SELECT string_agg(record_name || ':' || email || ':' || phone, ',' ORDER BY record_name) FROM identities"),
              "_first:dana@example.com:+15550100,_second: Dana@Example.com:+15550100,_taker:erin@example.com:");
    EXPECT_EQ(scalar(*admin, "SELECT count(*) FROM verified_addresses"), "0");

    auto alice = server.open("alice");
    ASSERT_TRUE(alice);
    for (const char* address : {"dana@example.com", "erin@example.com", "555-0100"}) {
        auto found = std::string(address).find('@') != std::string::npos ? alice->lookUpIdentityByEmail(address)
                                                                           : alice->lookUpIdentityByPhoneNumber(address);
        ASSERT_FALSE(found) << address << " found " << found->userRecordID->recordName;
        EXPECT_EQ(found.error().code, static_cast<int>(ErrorCode::participantMayNeedVerification)) << address;
    }
    // Once the administrator verified erin's address, it finds her and no one else.
    ASSERT_EQ(PostgresTestCluster::shared().verifyAddresses(server.database(), "erin", "erin@example.com"), "");
    auto erin = alice->lookUpIdentityByEmail("erin@example.com");
    ASSERT_TRUE(erin) << erin.error().text();
    EXPECT_EQ(erin->userRecordID->recordName, embedded::EmbeddedBackend::userRecordName("erin"));
}

}  // namespace
}  // namespace vt::cloud::test::attacks
