// SPDX-License-Identifier: GPL-3.0-or-later
// What only the server back end adds: the server enforces permissions on its own, sequence
// numbers hold under concurrent writers, a lost server shows in the account status, and
// large assets stream.
#include "BackendServers.h"
#include "ChildProcess.h"
#include "SyncEngineTestSupport.h"

#include "Cloud/Client/CloudSettings.h"
#include "Cloud/Client/Container.h"
#include "Cloud/Postgres/PgConnection.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Security/Entitlements.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <random>
#include <set>
#include <thread>

namespace vt::cloud::test {
namespace {

namespace fs = std::filesystem;
using Permission = ShareParticipant::Permission;

// A raw session as a role, on the development schema, going around the client entirely.
std::unique_ptr<postgres::PgConnection> rawSession(const PostgresServer& server, const std::string& role) {
    auto db = postgres::PgConnection::open(server.connection(), role);
    EXPECT_TRUE(db) << (db ? "" : db.error().message);
    if (!db) return nullptr;
    EXPECT_TRUE((*db)->exec("SET search_path TO " + postgres::PostgresBackend::schemaName(Environment::development)));
    return std::move(*db);
}

ModifyResult saveOne(CloudBackend& backend, DatabaseScope scope, Record record) {
    ModifyRequest request;
    request.recordsToSave = {std::move(record)};
    return backend.modifyRecords(scope, request);
}

TEST(PostgresBackend, TheServerKeepsAReadOnlyParticipantAndAStrangerOutOfTheOwnersRows) {
    PostgresServer server;
    auto alice = server.open("alice");
    auto bob = server.open("bob");
    auto eve = server.open("eve");
    ASSERT_TRUE(alice && bob && eve);
    const ZoneID zone("Trip");
    ASSERT_TRUE(alice->saveZones(privateDB, {RecordZone{zone}})[0].result);
    vt::test::TempDir files;
    vt::test::writeFile(files / "photo.jpg", "the owner's picture");
    Record photo("VTAsset", RecordID("p1", zone));
    photo.set("title", std::string("original"));
    photo.set("image", Asset(files / "photo.jpg"));
    ASSERT_FALSE(saveOne(*alice, privateDB, photo).error);

    Share share;
    share.recordID = RecordID(Share::zoneWideShareRecordName, zone);
    ShareParticipant invitee;
    invitee.userIdentity.emailAddress = "bob@example.com";
    invitee.permission = Permission::readOnly;
    share.participants.push_back(invitee);
    auto saved = alice->saveShare(share);
    ASSERT_TRUE(saved) << saved.error().text();
    ASSERT_TRUE(bob->acceptShare(saved->url));

    auto asBob = rawSession(server, "bob");
    auto asEve = rawSession(server, "eve");
    ASSERT_TRUE(asBob && asEve);
    auto bobReads = asBob->prepare("SELECT count(*) FROM records");
    ASSERT_TRUE(bobReads.step());
    EXPECT_EQ(bobReads.integer(0), 1) << "an accepted participant reads the zone";

    // Each statement changes nothing or is refused outright.
    const char* writes[] = {
        "UPDATE records SET fields = '{}', modifier = vt_me()",
        "DELETE FROM records",
        "DELETE FROM tombstones",
        "UPDATE zones SET share = NULL, seq = seq + 1 WHERE scope = 2 AND owner <> vt_me()",
        "DELETE FROM zones WHERE owner <> vt_me()",
        "UPDATE share_participants SET permission = 3",
        "UPDATE shares SET public_permission = 3",
        "DELETE FROM record_assets",
        "INSERT INTO records (zone, name, type, tag, fields, created, creator, modified, modifier, seq) "
        "SELECT id, 'planted', 'VTAsset', 't', '{}', 0, vt_me(), 0, vt_me(), 1 FROM zones WHERE scope = 2 AND owner <> vt_me()",
        "INSERT INTO share_participants (zone, member, position, role, permission, acceptance) "
        "SELECT id, vt_me(), 9, 3, 3, 2 FROM zones WHERE scope = 2 AND owner <> vt_me()",
        "SELECT vt_note_zone_changed(id, 1) FROM zones WHERE scope = 2 AND owner <> vt_me()",
        "SELECT vt_record_zone_change(id, 1) FROM zones WHERE scope = 2 AND owner <> vt_me()",
        "UPDATE assets SET size = 0",
    };
    for (auto* session : {asBob.get(), asEve.get()}) {
        for (const char* sql : writes) {
            auto st = session->prepare(sql);
            if (st.run()) {
                EXPECT_EQ(st.affectedRows(), 0) << sql;
            }
        }
    }
    auto eveReads = asEve->prepare("SELECT (SELECT count(*) FROM records) + (SELECT count(*) FROM share_participants) + "
                                   "(SELECT count(*) FROM zones WHERE scope = 2 AND owner <> vt_me())");
    ASSERT_TRUE(eveReads.step());
    EXPECT_EQ(eveReads.integer(0), 0) << "a stranger sees nothing of the zone";
    auto assetHash = alice->fetchRecords(privateDB, {photo.recordID()}, std::nullopt)[0].result->get<Asset>("image")->contentHash();
    auto eveAsset = asEve->prepare("SELECT vt_asset_read(?, 0, 100)");
    eveAsset.bind(1, assetHash);
    EXPECT_FALSE(eveAsset.step()) << "large objects are read only through a record the caller may read";
    auto bobAsset = asBob->prepare("SELECT vt_asset_read(?, 0, 100)");
    bobAsset.bind(1, assetHash);
    ASSERT_TRUE(bobAsset.step()) << asBob->lastError();

    auto after = alice->fetchRecords(privateDB, {photo.recordID()}, std::nullopt)[0].result;
    ASSERT_TRUE(after);
    EXPECT_EQ(*after->get<std::string>("title"), "original");
    auto kept = alice->fetchShare(privateDB, zone);
    ASSERT_TRUE(kept);
    ASSERT_EQ(kept->participants.size(), 2u);
    EXPECT_EQ(kept->participants[1].permission, Permission::readOnly);
    EXPECT_EQ(kept->publicPermission, Permission::none);
    auto zones = alice->fetchAllZones(privateDB);
    ASSERT_TRUE(zones);
    EXPECT_EQ(zones->size(), 2u);
}

TEST(PostgresBackend, AConnectionStringWithAPasswordIsRefusedWithoutConnecting) {
    for (const std::string connection : {"host=/nowhere dbname=x password=secret", "postgresql://alice:secret@localhost/vantrel",
                                         "host='unbalanced"}) {
        auto backend = postgres::PostgresBackend::open({connection, "alice", Environment::development, nullptr});
        ASSERT_FALSE(backend) << connection;
        EXPECT_TRUE(backend.error().is(ErrorCode::notAuthenticated)) << connection;
        EXPECT_EQ(backend.error().text().find("secret"), std::string::npos);
    }
}

TEST(PostgresBackend, TheSettingsFileConnectsTheContainerAsItsRole) {
    PostgresServer server;
    auto alice = server.open("alice");
    ASSERT_TRUE(alice);
    fs::create_directories(CloudSettings::file().parent_path());
    ASSERT_TRUE(vt::platform::atomicWrite(CloudSettings::file(), R"({"backend": "postgresql", "connection": ")" + server.connection() +
                                                                R"(", "user": "alice", "email": "alice@example.com"})"));
    auto container = Container::withSettings(Container::libraryContainerIdentifier, Environment::development);
    std::error_code ec;
    fs::remove(CloudSettings::file(), ec);
    EXPECT_EQ(container->accountStatus(), AccountStatus::available);
    EXPECT_EQ(container->userRecordID().value(), alice->userRecordID().value());
}

TEST(PostgresContainer, ConnectsOnceAServerThatWasDownAtTheStartComesUp) {
    PostgresServer server;
    auto alice = server.open("alice");
    ASSERT_TRUE(alice);
    vt::test::TempDir dir;
    vt::test::writeFile(dir / "entitlements.json",
                        R"({"com.apple.developer.icloud-container-identifiers": ["iCloud.ostrelapp.plumbrook"]})");
    vt::platform::Entitlements::setFileForTesting(dir / "entitlements.json");
    fs::create_directories(CloudSettings::file().parent_path());
    ASSERT_TRUE(vt::platform::atomicWrite(CloudSettings::file(), R"({"backend": "postgresql", "connection": ")" + server.connection() +
                                                                R"(", "user": "alice"})"));
    vt::test::ManualClockScope clock;
    auto waitFor = [](const std::function<bool()>& done) {
        // Bounded only so that a broken build ends.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
        return done();
    };

    ASSERT_TRUE(PostgresTestCluster::shared().stop());
    auto container = Container::create(Container::libraryContainerIdentifier, Environment::development);
    ASSERT_TRUE(container);
    EXPECT_TRUE(waitFor([&] { return container->accountStatus() == AccountStatus::temporarilyUnavailable; }));

    ASSERT_TRUE(PostgresTestCluster::shared().start());
    clock.clock().advance(vt::platform::Duration(Container::firstRetryDelaySeconds));
    EXPECT_TRUE(waitFor([&] { return container->accountStatus() == AccountStatus::available; }));
    ASSERT_TRUE(container->userRecordID());
    EXPECT_EQ(container->userRecordID().value(), alice->userRecordID().value());
    std::error_code ec;
    fs::remove(CloudSettings::file(), ec);
    vt::platform::Entitlements::setFileForTesting(std::nullopt);
}

TEST(PostgresBackend, TwoMachinesWritingIntoOneZoneNeverShareASequenceNumber) {
    PostgresServer server;
    auto first = server.open("alice");
    auto second = server.open("alice");
    auto reader = server.open("alice");
    ASSERT_TRUE(first && second && reader);
    const ZoneID zone("Busy");
    ASSERT_TRUE(first->saveZones(privateDB, {RecordZone{zone}})[0].result);
    constexpr int perMachine = 40;
    auto write = [&](CloudBackend& backend, const std::string& prefix) {
        for (int i = 0; i < perMachine; ++i) {
            Record r("VTAsset", RecordID(prefix + std::to_string(i), zone));
            r.set("n", std::int64_t(i));
            auto result = saveOne(backend, privateDB, r);
            EXPECT_FALSE(result.error) << result.error->text();
        }
    };
    // A reader following the change tokens meanwhile must miss nothing.
    std::set<std::string> seen;
    std::optional<ChangeToken> token;
    auto follow = [&] {
        for (bool more = true; more;) {
            auto changes = reader->fetchZoneChanges(privateDB, zone, token);
            ASSERT_TRUE(changes) << changes.error().text();
            for (const auto& r : changes->changed) seen.insert(r.recordID().recordName);
            token = changes->token;
            more = changes->moreComing;
        }
    };
    std::atomic<int> writing{2};
    std::thread a([&] { write(*first, "a"), --writing; });
    std::thread b([&] { write(*second, "b"), --writing; });
    while (writing > 0) follow();
    a.join();
    b.join();
    follow();
    EXPECT_EQ(seen.size(), 2u * perMachine);
}

TEST(PostgresBackend, ARestartTakesTheAccountTo4ThenBackTo1AndTheEnginesResume) {
    PostgresServer server;
    auto here = server.open("alice");
    auto elsewhere = server.open("alice");
    ASSERT_TRUE(here && elsewhere);
    const ZoneID zone("Library");
    ASSERT_TRUE(elsewhere->saveZones(privateDB, {RecordZone{zone}})[0].result);

    auto container = Container::withBackend(Container::libraryContainerIdentifier, Environment::development, here);
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<AccountStatus> statuses;
    container->setAccountChangedHandler([&] {
        std::lock_guard lock(mutex);
        statuses.push_back(container->accountStatus());
        changed.notify_all();
    });
    auto waitForStatus = [&](AccountStatus wanted) {
        std::unique_lock lock(mutex);
        // Bounded only so that a broken build ends; the listener's pauses stay under five seconds.
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return !statuses.empty() && statuses.back() == wanted; });
    };
    auto delegate = std::make_shared<RecordingDelegate>();
    SyncEngine::Configuration configuration;
    configuration.database = container->privateCloudDatabase();
    configuration.delegate = delegate;
    auto engine = SyncEngine::create(configuration);
    auto fetched = [&](const std::string& name) {
        for (const auto& e : delegate->all<sync_event::FetchedRecordZoneChanges>())
            for (const auto& r : e.modifications)
                if (r.recordID().recordName == name) return true;
        return false;
    };
    Record before("VTAsset", RecordID("before", zone));
    ASSERT_FALSE(saveOne(*elsewhere, privateDB, before).error);
    ASSERT_TRUE(delegate->waitFor([&] { return fetched("before"); }));

    ASSERT_TRUE(PostgresTestCluster::shared().stop());
    EXPECT_TRUE(waitForStatus(AccountStatus::temporarilyUnavailable));
    EXPECT_EQ(container->accountStatus(), AccountStatus::temporarilyUnavailable);
    auto offline = saveOne(*elsewhere, privateDB, Record("VTAsset", RecordID("lost", zone)));
    ASSERT_TRUE(offline.error);
    EXPECT_TRUE(offline.error->is(ErrorCode::networkFailure)) << offline.error->text();

    ASSERT_TRUE(PostgresTestCluster::shared().start());
    EXPECT_TRUE(waitForStatus(AccountStatus::available));
    // Both machines carry on over fresh connections, and the engine hears of the change.
    Record after("VTAsset", RecordID("after", zone));
    auto saved = saveOne(*elsewhere, privateDB, after);
    ASSERT_FALSE(saved.error) << saved.error->text() << " " << saved.saveResults[0].result.error().text();
    EXPECT_TRUE(delegate->waitFor([&] { return fetched("after"); }));
    EXPECT_TRUE(here->fetchRecords(privateDB, {after.recordID()}, std::nullopt)[0].result);
}

TEST(PostgresBackend, A200MBAssetRoundTripsWithPeakMemoryUnder64MB) {
    PostgresServer server;
    vt::test::TempDir files;
    const auto big = files / "big.raw";
    {
        std::ofstream out(big, std::ios::binary);
        std::mt19937_64 random(42);
        std::vector<std::uint64_t> block(1 << 16);
        for (int i = 0; i < 200 * 1024 * 1024 / static_cast<int>(block.size() * 8); ++i) {
            for (auto& word : block) word = random();
            out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
        }
    }
    // In a process of its own, so that its peak memory is the round trip's alone.
    std::vector<std::string> arguments{VT_CLOUD_TEST_HELPER, "asset-roundtrip"};
    for (const auto& arg : server.helperArguments("alice")) arguments.push_back(arg);
    arguments.push_back(big.string());
    const auto home = files / "home";
    ChildProcess helper(arguments, {{"HOME", home.string()}, {"XDG_DATA_HOME", (home / "data").string()},
                                    {"XDG_CACHE_HOME", (home / "cache").string()}, {"XDG_CONFIG_HOME", (home / "config").string()}});
    std::string line = helper.readLine();
    EXPECT_EQ(helper.wait(), 0) << line;
    ASSERT_EQ(line.rfind("ok ", 0), 0u) << line;
    const long peakKilobytes = std::stol(line.substr(3));
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer's shadow memory and quarantine of freed blocks make the peak say nothing.
    (void)peakKilobytes;
#else
    EXPECT_LT(peakKilobytes, 64 * 1024);
#endif
}

}  // namespace
}  // namespace vt::cloud::test

namespace vt::cloud::test {
namespace {

std::int64_t countOf(postgres::PgConnection& session, const char* sql);

std::string upgradeScript(const char* name) {
    std::ifstream in(fs::path(VT_CLOUD_SCHEMA_SQL).parent_path() / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Turns the store back into what version 3 was: its policies on the rows kept beside a
// record, each written out, and no function for them.
std::string version3Policies() {
    std::string sql;
    for (std::string table : {"record_assets", "record_refs"})
        sql += "DROP POLICY record_writers_insert ON " + table + "; DROP POLICY record_writers_delete ON " + table + ";" +
               "CREATE POLICY writers_insert ON " + table + " FOR INSERT WITH CHECK (vt_can_write(zone));" +
               "CREATE POLICY writers_delete ON " + table + " FOR DELETE USING (vt_can_write(zone));";
    const std::string recordWriter =
        "(EXISTS (SELECT 1 FROM records r WHERE r.zone = record_references.zone AND r.name = record_references.name "
        "AND vt_may_change(r.zone, r.creator)));";
    sql += "DROP POLICY record_writers_insert ON record_references;"
           "CREATE POLICY record_writers_insert ON record_references FOR INSERT WITH CHECK " + recordWriter;
    for (std::string action : {"update", "delete"})
        sql += "DROP POLICY record_writers_" + action + " ON record_references;" + "CREATE POLICY record_writers_" + action +
               " ON record_references FOR " + action + " USING " + recordWriter;
    // Anyone read these rows of the public zone then.
    for (std::string table : {"record_assets", "record_refs", "record_references"})
        sql += "DROP POLICY readers ON " + table + "; CREATE POLICY readers ON " + table + " FOR SELECT USING (vt_can_read(zone));";
    return sql + "DROP FUNCTION vt_may_change_record(bigint, text);";
}

// A store at schema version 2 holds public galleries but no reference index: the upgrade
// script fills the index from the records, and the query by reference then finds them, also
// for another user, and the records' creator can still write.
TEST(PostgresBackend, TheUpgradeToVersion3IndexesTheReferencesAlreadyStored) {
    PostgresServer server;
    auto alice = server.open("alice");
    ASSERT_TRUE(alice);
    ModifyRequest request;
    request.recordsToSave.push_back(Record("Gallery", RecordID("G")));
    for (int i = 0; i < 3; ++i) {
        Record photo("Photo", RecordID("P" + std::to_string(i)));
        photo.set("gallery", Reference{RecordID("G"), Reference::Action::deleteSelf});
        photo.set("sortOrder", std::int64_t{2 - i});
        request.recordsToSave.push_back(photo);
    }
    ASSERT_FALSE(alice->modifyRecords(DatabaseScope::publicScope, request).error);

    // Back to what a version 2 store looks like, then the upgrades as the administrator.
    auto admin = rawSession(server, PostgresTestCluster::adminRole);
    ASSERT_TRUE(admin);
    ASSERT_TRUE(admin->exec(version3Policies() + "DROP TABLE record_references; UPDATE schema_version SET version = 2"));
    for (const char* script : {"postgresql-upgrade-3.sql", "postgresql-upgrade-4.sql", "postgresql-upgrade-5.sql",
                               "postgresql-upgrade-6.sql", "postgresql-upgrade-7.sql", "postgresql-upgrade-8.sql", "postgresql-upgrade-9.sql", "postgresql-upgrade-10.sql"}) {
        auto upgraded = admin->exec(upgradeScript(script));
        ASSERT_TRUE(upgraded) << script << ": " << upgraded.error().message;
    }

    auto bob = server.open("bob");
    ASSERT_TRUE(bob);
    Query byGallery{.recordType = "Photo", .zoneID = ZoneID(),
                    .equals = std::make_pair(std::string("gallery"), FieldValue(Reference{RecordID("G")})),
                    .sortBy = std::string("sortOrder"), .desiredKeys = std::nullopt};
    auto found = bob->query(DatabaseScope::publicScope, byGallery, std::nullopt);
    ASSERT_TRUE(found) << found.error().text();
    std::vector<std::string> names;
    for (const auto& r : found->records) names.push_back(r.recordID().recordName);
    EXPECT_EQ(names, (std::vector<std::string>{"P2", "P1", "P0"}));
    EXPECT_EQ(countOf(*admin, "SELECT count(*) FROM record_references WHERE field = 'gallery' AND target = 'G'"), 3);

    Record moved("Photo", RecordID("P0"));
    moved.set("gallery", Reference{RecordID("G2")});
    ModifyRequest change;
    change.recordsToSave = {moved};
    change.savePolicy = SavePolicy::allKeys;
    ASSERT_FALSE(alice->modifyRecords(DatabaseScope::publicScope, change).error);
    EXPECT_EQ(bob->query(DatabaseScope::publicScope, byGallery, std::nullopt)->records.size(), 2u);
}

// A public gallery of alice's: G with a cover, and P with a picture, going with G (deleteSelf).
struct PublicGallery {
    vt::test::TempDir files;
    std::string photoHash;
};

std::unique_ptr<PublicGallery> publishGallery(CloudBackend& alice) {
    auto gallery = std::make_unique<PublicGallery>();
    vt::test::writeFile(gallery->files / "cover.jpg", "the cover");
    vt::test::writeFile(gallery->files / "photo.jpg", "the photo");
    ModifyRequest request;
    Record g("Gallery", RecordID("G"));
    g.set("coverThumb", Asset(gallery->files / "cover.jpg"));
    Record p("Photo", RecordID("P"));
    p.set("gallery", Reference{RecordID("G"), Reference::Action::deleteSelf});
    p.set("image", Asset(gallery->files / "photo.jpg"));
    request.recordsToSave = {g, p};
    auto saved = alice.modifyRecords(DatabaseScope::publicScope, request);
    EXPECT_FALSE(saved.error);
    if (saved.error) return nullptr;
    gallery->photoHash = saved.saveResults[1].result->get<Asset>("image")->contentHash();
    return gallery;
}

// Changing the rows beside another user's public record: each statement is refused or
// changes nothing.
const char* const forcedWrites[] = {
    "DELETE FROM record_assets WHERE name = 'P'",
    "DELETE FROM record_refs WHERE name = 'P'",
    "UPDATE record_assets SET hash = 'elsewhere' WHERE name = 'P'",
    "UPDATE record_refs SET target = 'elsewhere' WHERE name = 'P'",
    "INSERT INTO record_assets (zone, name, hash) SELECT id, 'P', 'planted' FROM zones WHERE scope = 1",
    "INSERT INTO record_refs (zone, name, target) SELECT id, 'P', 'planted' FROM zones WHERE scope = 1",
    "DELETE FROM record_references WHERE name = 'P'",
    "UPDATE record_references SET target = 'elsewhere' WHERE name = 'P'",
    "INSERT INTO record_references (zone, name, field, target) SELECT id, 'P', 'planted', 'G' FROM zones WHERE scope = 1",
};

// How many of the forced writes took effect.
int forcedWritesThatTookEffect(postgres::PgConnection& session) {
    int took = 0;
    for (const char* sql : forcedWrites) {
        auto st = session.prepare(sql);
        if (st.run() && st.affectedRows() > 0) {
            ADD_FAILURE() << "took effect: " << sql;
            ++took;
        }
    }
    return took;
}

std::int64_t countOf(postgres::PgConnection& session, const char* sql) {
    auto st = session.prepare(sql);
    EXPECT_TRUE(st.step()) << sql << ": " << session.lastError();
    return st.integer(0);
}

// The photo kept its rows: its picture is still served, and deleting the gallery still takes it.
void expectThePhotoIntact(PostgresServer& server, CloudBackend& alice, const PublicGallery& gallery) {
    auto admin = rawSession(server, PostgresTestCluster::adminRole);
    ASSERT_TRUE(admin);
    EXPECT_EQ(countOf(*admin, "SELECT count(*) FROM record_assets WHERE name = 'P'"), 1);
    EXPECT_EQ(countOf(*admin, "SELECT count(*) FROM record_refs WHERE name = 'P' AND target = 'G'"), 1);
    EXPECT_EQ(countOf(*admin, "SELECT count(*) FROM record_references WHERE name = 'P' AND field = 'gallery' AND target = 'G'"), 1);
    EXPECT_EQ(countOf(*admin, "SELECT count(*) FROM record_refs WHERE target = 'planted'") +
                  countOf(*admin, "SELECT count(*) FROM record_assets WHERE hash IN ('planted', 'elsewhere')"),
              0);
    auto asBob = rawSession(server, "bob");
    ASSERT_TRUE(asBob);
    auto read = asBob->prepare("SELECT vt_asset_read(?, 0, 100)");
    read.bind(1, gallery.photoHash);
    EXPECT_TRUE(read.step()) << asBob->lastError();
    ModifyRequest drop;
    drop.recordIDsToDelete = {RecordID("G")};
    ASSERT_FALSE(alice.modifyRecords(DatabaseScope::publicScope, drop).error);
    auto left = alice.fetchRecords(DatabaseScope::publicScope, {RecordID("P")}, std::nullopt);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_FALSE(left[0].result) << "the photo went with its gallery";
}

// Alice's public gallery, and Bob, another user of the public database.
class PublicRecordRows : public ::testing::Test {
protected:
    void SetUp() override {
        alice = server.open("alice");
        bob = server.open("bob");
        ASSERT_TRUE(alice && bob);
        gallery = publishGallery(*alice);
        ASSERT_TRUE(gallery);
    }

    PostgresServer server;
    std::shared_ptr<CloudBackend> alice, bob;
    std::unique_ptr<PublicGallery> gallery;
};

TEST_F(PublicRecordRows, AnotherUserCannotChangeThemTheCreatorCan) {
    auto asBob = rawSession(server, "bob");
    ASSERT_TRUE(asBob);
    EXPECT_EQ(forcedWritesThatTookEffect(*asBob), 0);

    // The creator still writes them, around the client as well.
    auto asAlice = rawSession(server, "alice");
    ASSERT_TRUE(asAlice);
    for (const char* sql : {"INSERT INTO record_refs (zone, name, target) SELECT id, 'P', 'extra' FROM zones WHERE scope = 1",
                            // A blob she uploaded herself: the cover's.
                            "INSERT INTO record_assets (zone, name, hash) SELECT id, 'P', (SELECT hash FROM record_assets WHERE name = 'G') "
                            "FROM zones WHERE scope = 1",
                            "SELECT vt_unlist_asset(id, 'P', (SELECT hash FROM record_assets WHERE name = 'G')) FROM zones WHERE scope = 1"}) {
        auto st = asAlice->prepare(sql);
        ASSERT_TRUE(st.run()) << sql << ": " << asAlice->lastError();
        EXPECT_EQ(st.affectedRows(), 1) << sql;
    }
    // And through the client: a changed photo's rows follow it.
    Record moved("Photo", RecordID("P"));
    moved.set("gallery", Reference{RecordID("G"), Reference::Action::deleteSelf});
    moved.set("image", Asset(gallery->files / "photo.jpg"));
    moved.set("caption", std::string("again"));
    ModifyRequest change;
    change.recordsToSave = {moved};
    change.savePolicy = SavePolicy::allKeys;
    ASSERT_FALSE(alice->modifyRecords(DatabaseScope::publicScope, change).error);
    expectThePhotoIntact(server, *alice, *gallery);
}

// A version 3 store let any writer of the public zone change these rows; the upgrade closes that.
TEST_F(PublicRecordRows, TheUpgradeToVersion4KeepsOtherUsersOffThem) {
    auto admin = rawSession(server, PostgresTestCluster::adminRole);
    ASSERT_TRUE(admin);
    ASSERT_TRUE(admin->exec(version3Policies() + "GRANT DELETE ON record_refs TO vantrel_app; UPDATE schema_version SET version = 3"));
    auto refused = postgres::PostgresBackend::open({server.connection(), "alice", Environment::development, nullptr}, {});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().text().find("postgresql-upgrade-4.sql"), std::string::npos) << refused.error().text();

    {
        // What version 3 allowed, undone by rolling back.
        auto asBob = rawSession(server, "bob");
        ASSERT_TRUE(asBob && asBob->exec("BEGIN"));
        auto strip = asBob->prepare("DELETE FROM record_refs WHERE name = 'P'");
        ASSERT_TRUE(strip.run());
        EXPECT_EQ(strip.affectedRows(), 1);
        ASSERT_TRUE(asBob->exec("ROLLBACK"));
    }

    auto upgraded = admin->exec(upgradeScript("postgresql-upgrade-4.sql"));
    ASSERT_TRUE(upgraded) << upgraded.error().message;
    EXPECT_EQ(countOf(*admin, "SELECT version FROM schema_version"), 4);
    for (const char* script : {"postgresql-upgrade-5.sql", "postgresql-upgrade-6.sql", "postgresql-upgrade-7.sql", "postgresql-upgrade-8.sql", "postgresql-upgrade-9.sql", "postgresql-upgrade-10.sql"}) {
        upgraded = admin->exec(upgradeScript(script));
        ASSERT_TRUE(upgraded) << script << ": " << upgraded.error().message;
    }
    auto asBob = rawSession(server, "bob");
    ASSERT_TRUE(asBob);
    EXPECT_EQ(forcedWritesThatTookEffect(*asBob), 0);
    auto reopened = server.open("alice");
    ASSERT_TRUE(reopened);
    expectThePhotoIntact(server, *reopened, *gallery);
}

}  // namespace
}  // namespace vt::cloud::test
