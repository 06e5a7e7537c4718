// SPDX-License-Identifier: GPL-3.0-or-later
// `vantrel-store upgrade` on a store that users reached with roles of their own: everything they
// kept stays theirs, reached through the store server, and their roles keep no way in.
#include "BackendServers.h"

#include "Cloud/Postgres/PgConnection.h"
#include "Cloud/Postgres/PostgresStore.h"
#include "Cloud/Postgres/StoreUpgrade.h"
#include "Platform/Foundation/SHA256.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

// A namespace of its own: the unity build joins this file with the other Postgres tests.
namespace vt::cloud::test::upgrades {
namespace {

namespace fs = std::filesystem;

const std::string schema = postgres::PostgresStore::schemaName(Environment::development);

std::string fixture(const char* name) {
    std::ifstream in(fs::path(VT_CLOUD_SCHEMA_SQL).parent_path().parent_path().parent_path() / "tests" / "Cloud" / "fixtures" / name,
                     std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string scalar(postgres::PgConnection& db, const std::string& sql) {
    auto st = db.prepare(sql);
    EXPECT_TRUE(st.step()) << sql << ": " << db.lastError();
    return st.isNull(0) ? std::string() : st.text(0);
}

// A version 8 store (as its schema file installed it) of two users with roles of their own:
// alice keeps a zone "Trip" with a photo and its blob, and shares her zone "Team" with bob, who
// accepted it and added a record there; their settings claimed their addresses (which version 8
// took on the word of the first claim).
void makeVersion8Store(postgres::PgConnection& admin) {
    const std::string text = fixture("postgresql-schema-8.sql");
    ASSERT_FALSE(text.empty());
    // The old store let any role connect to the database.
    auto installed = admin.exec("DROP SCHEMA " + schema + " CASCADE; CREATE SCHEMA " + schema + "; SET search_path TO " + schema +
                                ";\n" + text + "\nDO $$ BEGIN EXECUTE format('GRANT CONNECT ON DATABASE %I TO PUBLIC', current_database()); END $$;");
    ASSERT_TRUE(installed) << installed.error().message;
    for (const char* role : {"alice", "bob"}) {
        ASSERT_TRUE(admin.exec(std::string("DO $$ BEGIN IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = '") + role +
                               "') THEN CREATE ROLE " + role + " LOGIN; END IF; END $$; GRANT vantrel_app TO " + role +
                               "; SELECT vt_admit_user('" + role + "')"));
    }
    const std::string photo = "bytes of the photo";
    const std::string hash = platform::SHA256::hexHash(photo);
    auto made = admin.exec(
        "INSERT INTO zones (scope, owner, name, share) VALUES (2, vt_user_record('alice'), 'Trip', NULL), "
        "(2, vt_user_record('alice'), 'Team', 'cloudkit.zoneshare');"
        "INSERT INTO assets (hash, object, size) VALUES ('" + hash + "', lo_from_bytea(0, convert_to('" + photo + "', 'UTF8')), " +
        std::to_string(photo.size()) + ");"
        "INSERT INTO asset_uploaders VALUES ('" + hash + "', vt_user_record('alice'));"
        "INSERT INTO records (zone, name, type, tag, fields, created, creator, modified, modifier) "
        "SELECT id, 'p1', 'VTAsset', 't1', '{\"title\":{\"t\":\"s\",\"v\":\"harbour\"},\"image\":{\"t\":\"a\",\"h\":\"" + hash + "\",\"n\":" +
        std::to_string(photo.size()) + "}}', 1, vt_user_record('alice'), 1, vt_user_record('alice') FROM zones WHERE name = 'Trip';"
        "INSERT INTO record_assets (zone, name, hash) SELECT id, 'p1', '" + hash + "' FROM zones WHERE name = 'Trip';"
        "INSERT INTO records (zone, name, type, tag, fields, created, creator, modified, modifier) "
        "SELECT id, 'b1', 'VTAsset', 't2', '{\"title\":{\"t\":\"s\",\"v\":\"by bob\"}}', 2, vt_user_record('bob'), 2, vt_user_record('bob') "
        "FROM zones WHERE name = 'Team';"
        "INSERT INTO shares (zone, token, tag, fields, public_permission) SELECT id, 'team-token', 'st', '{}', 1 FROM zones WHERE name = 'Team';"
        "INSERT INTO share_participants (zone, member, position, role, permission, acceptance) "
        "SELECT id, vt_user_record('bob'), 1, 3, 3, 2 FROM zones WHERE name = 'Team';"
        "INSERT INTO users (record_name, name) VALUES (vt_user_record('alice'), 'alice'), (vt_user_record('bob'), 'bob');"
        "INSERT INTO identities (record_name, email, given, family, phone) VALUES "
        "(vt_user_record('alice'), 'alice@example.com', 'Alice', 'A', ''), (vt_user_record('bob'), 'bob@example.com', 'Bob', 'B', '')");
    ASSERT_TRUE(made) << made.error().message;
    // A bound the administrator set in the old store's table.
    ASSERT_TRUE(admin.exec("INSERT INTO store_limits VALUES ('blob_bytes_per_user', 2e11)"));
}

// Everything the store keeps of its users, blobs' bytes included, as one text.
std::string everything(postgres::PgConnection& admin) {
    std::string sql = "SELECT concat_ws('|'";
    for (const char* table : {"zones", "shares", "share_participants", "records", "tombstones", "record_assets", "assets", "asset_uploaders",
                              "identities", "holdings", "blob_holdings"})
        sql += std::string(", (SELECT coalesce(string_agg(t::text, ';' ORDER BY t::text), '') FROM ") + table + " t)";
    sql += ", (SELECT coalesce(string_agg(hash || md5(lo_get(object)), ';' ORDER BY hash), '') FROM assets))";
    return scalar(admin, sql);
}

TEST(PostgresUpgrade, AVersion8StoreWithTwoUsersAndAShareLosesNothing) {
    PostgresServer server;
    auto admin = postgres::PgConnection::open(server.connection(), PostgresTestCluster::adminRole);
    ASSERT_TRUE(admin);
    makeVersion8Store(**admin);
    ASSERT_TRUE((*admin)->exec("SET search_path TO " + schema));
    const std::string before = everything(**admin);
    ASSERT_FALSE(before.empty());

    auto done = postgres::StoreUpgrade::run({server.connection(), PostgresTestCluster::adminRole, "vantrel_store_upgraded"});
    ASSERT_TRUE(done) << done.error().message;
    std::string said;
    for (const auto& line : *done) said += line + "\n";
    EXPECT_NE(said.find(schema + ": from version 8 to 11"), std::string::npos) << said;
    EXPECT_NE(said.find("alice, bob"), std::string::npos) << said;
    // Its bound goes to the server's configuration file, which holds them from now on.
    EXPECT_NE(said.find(R"("limits": {"blob_bytes_per_user": 200000000000})"), std::string::npos) << said;
    EXPECT_EQ(scalar(**admin, "SELECT to_regclass('store_limits') IS NULL"), "t");
    EXPECT_EQ(scalar(**admin, "SELECT version FROM schema_version"), "11");
    EXPECT_EQ(everything(**admin), before) << "the upgrade changed what the users kept";
    // Run again, it finds nothing to do.
    auto again = postgres::StoreUpgrade::run({server.connection(), PostgresTestCluster::adminRole, {}});
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_NE((*again)[0].find("already"), std::string::npos);

    // The old roles keep no way in; the store server's role reaches their stores.
    EXPECT_FALSE(postgres::PgConnection::open(server.connection(), "alice"));
    {
        auto store = postgres::PostgresStore::open({server.connection(), "vantrel_store_upgraded", Environment::development});
        ASSERT_TRUE(store) << store.error().text();
        auto alice = (*store)->backendFor("alice");
        auto bob = (*store)->backendFor("bob");
        ASSERT_TRUE(alice && bob);

        auto photo = (*alice)->fetchRecords(privateDB, {RecordID("p1", ZoneID("Trip"))}, std::nullopt)[0].result;
        ASSERT_TRUE(photo) << photo.error().text();
        EXPECT_EQ(*photo->get<std::string>("title"), "harbour");
        auto image = photo->get<Asset>("image");
        ASSERT_TRUE(image && !image->fileURL().empty());
        std::ifstream in(image->fileURL(), std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "bytes of the photo");

        auto share = (*alice)->fetchShare(privateDB, ZoneID("Team"));
        ASSERT_TRUE(share) << share.error().text();
        ASSERT_EQ(share->participants.size(), 2u);
        EXPECT_EQ(share->participants[1].userIdentity.userRecordID, (*bob)->userRecordID().value());
        EXPECT_EQ(share->participants[1].acceptanceStatus, ShareParticipant::AcceptanceStatus::accepted);

        auto shared = (*bob)->fetchAllZones(DatabaseScope::sharedScope);
        ASSERT_TRUE(shared) << shared.error().text();
        ASSERT_EQ(shared->size(), 1u);
        EXPECT_EQ(shared->front().zoneID.zoneName, "Team");
        const ZoneID team("Team", (*alice)->userRecordID()->recordName);
        auto records = (*bob)->fetchZoneChanges(DatabaseScope::sharedScope, team, std::nullopt);
        ASSERT_TRUE(records) << records.error().text();
        ASSERT_EQ(records->changed.size(), 1u);
        EXPECT_EQ(*records->changed[0].get<std::string>("title"), "by bob");
        // bob still writes where he was let. An address claimed before finds alice once the
        // administrator verified it, as the upgrade's notes say.
        Record more("VTAsset", RecordID("b2", team));
        ModifyRequest request;
        request.recordsToSave = {more};
        EXPECT_FALSE((*bob)->modifyRecords(DatabaseScope::sharedScope, request).error);
        auto unverified = (*bob)->lookUpIdentityByEmail("alice@example.com");
        ASSERT_FALSE(unverified);
        EXPECT_EQ(unverified.error().code, static_cast<int>(ErrorCode::participantMayNeedVerification));
        ASSERT_TRUE((*admin)->exec("SELECT vt_verify_address('alice', 'alice@example.com')"));
        auto found = (*bob)->lookUpIdentityByEmail("alice@example.com");
        ASSERT_TRUE(found) << found.error().text();
        EXPECT_EQ(found->userRecordID, (*alice)->userRecordID().value());
    }
    ASSERT_TRUE((*admin)->exec("DROP ROLE vantrel_store_upgraded"));
}

}  // namespace
}  // namespace vt::cloud::test::upgrades
