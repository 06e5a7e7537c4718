// SPDX-License-Identifier: GPL-3.0-or-later
// What only the PostgreSQL back end adds: the database enforces permissions on its own, whatever
// the server's role sends for a user, sequence numbers hold under concurrent writers, a lost
// database shows in the account status, and large assets stream.
#include "BackendServers.h"
#include "ChildProcess.h"
#include "SyncEngineTestSupport.h"

#include "Cloud/Client/CloudSettings.h"
#include "Cloud/Client/Container.h"
#include "Cloud/Postgres/PgConnection.h"
#include "Cloud/Postgres/PostgresStore.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Foundation/UUID.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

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

// A raw session as a role, on the development schema, going around the back end entirely; as
// the server's role, each of its transactions names `user` (a user record name).
std::unique_ptr<postgres::PgConnection> rawSession(const PostgresServer& server, const std::string& role, const std::string& user = {}) {
    auto db = postgres::PgConnection::open(server.connection(), role);
    EXPECT_TRUE(db) << (db ? "" : db.error().message);
    if (!db) return nullptr;
    EXPECT_TRUE((*db)->exec("SET search_path TO " + postgres::PostgresBackend::schemaName(Environment::development)));
    (*db)->nameUser(user);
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

    // The server's own role, naming each of them: the row rules hold whatever it sends for them.
    auto asBob = rawSession(server, PostgresTestCluster::serverRole, bob->userRecordID()->recordName);
    auto asEve = rawSession(server, PostgresTestCluster::serverRole, eve->userRecordID()->recordName);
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
        auto store = postgres::PostgresStore::open({connection, "vantrel_store", Environment::development});
        ASSERT_FALSE(store) << connection;
        EXPECT_TRUE(store.error().is(ErrorCode::notAuthenticated)) << connection;
        EXPECT_EQ(store.error().text().find("secret"), std::string::npos);
    }
}

// The server bounds each of its transactions itself. One of its transactions that holds alice's
// zone and then idles (as a server that stalled mid-request would) is ended after the idle bound;
// meanwhile her save waits for the zone no longer than the lock bound and fails as a busy zone,
// which the client tries again. After that her save goes through.
TEST(PostgresBackend, TheServerBoundsEachOfItsTransactions) {
    PostgresServer server;
    ASSERT_TRUE(server.open("alice"));
    postgres::PostgresStore::Options options{server.connection(), PostgresTestCluster::serverRole, Environment::development};
    options.lockTimeout = std::chrono::milliseconds(200);
    options.idleInTransactionTimeout = std::chrono::milliseconds(1500);
    auto store = postgres::PostgresStore::open(options);
    ASSERT_TRUE(store) << store.error().text();
    auto alice = (*store)->backendFor("alice");
    ASSERT_TRUE(alice) << alice.error().text();
    const ZoneID zone("Trip");
    ASSERT_TRUE((*alice)->saveZones(privateDB, {RecordZone{zone}})[0].result);

    auto held = (*store)->borrow();
    held->nameUser((*alice)->userRecordID()->recordName);
    ASSERT_TRUE(held->begin());
    auto locked = held->prepare("SELECT vt_lock_zone(id) FROM zones WHERE scope = 2 AND name = 'Trip'");
    ASSERT_TRUE(locked.step()) << held->lastError();
    const std::string heldPid = std::to_string(PQbackendPID(held->raw()));

    auto waited = saveOne(**alice, privateDB, Record("VTAsset", RecordID("r", zone)));
    ASSERT_TRUE(waited.error);
    ASSERT_EQ(waited.saveResults.size(), 1u);
    ASSERT_FALSE(waited.saveResults[0].result);
    EXPECT_TRUE(waited.saveResults[0].result.error().is(ErrorCode::zoneBusy)) << waited.saveResults[0].result.error().text();

    auto admin = rawSession(server, PostgresTestCluster::adminRole);
    ASSERT_TRUE(admin);
    std::string left = "1";
    // The bound only ends a broken build.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (left != "0" && std::chrono::steady_clock::now() < deadline) {
        auto st = admin->prepare("SELECT count(*) FROM pg_stat_activity WHERE pid = " + heldPid);
        left = st.step() ? st.text(0) : "?";
    }
    EXPECT_EQ(left, "0") << "the idle transaction was never ended";
    auto saved = saveOne(**alice, privateDB, Record("VTAsset", RecordID("r", zone)));
    EXPECT_FALSE(saved.error) << saved.error->text();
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

// The store ends alice's session while her engine, on its own schedule, is saving a photo (here
// it waits for a table the administrator holds, as it would behind a slow line). The failure
// reaches the delegate as the photo's failed save, the send is not reported done, and the
// engine sends the photo again by itself.
TEST(PostgresBackend, ASendWhoseSessionIsEndedIsReportedAndSentAgain) {
    PostgresServer server;
    auto alice = server.open("alice");
    auto admin = rawSession(server, PostgresTestCluster::adminRole);
    auto ender = rawSession(server, PostgresTestCluster::adminRole);
    ASSERT_TRUE(alice && admin && ender);
    const ZoneID zone("Library");
    ASSERT_TRUE(alice->saveZones(privateDB, {RecordZone{zone}})[0].result);
    vt::test::TempDir files;
    vt::test::writeFile(files / "photo.jpg", "photo " + UUID::random().lowercaseString());
    Record photo("VTAsset", RecordID("photo", zone));
    photo.set("image", Asset(files / "photo.jpg"));

    auto container = Container::withBackend(Container::libraryContainerIdentifier, Environment::development, alice);
    auto delegate = std::make_shared<RecordingDelegate>();
    SyncEngine::Configuration configuration;
    configuration.database = container->privateCloudDatabase();
    configuration.delegate = delegate;
    auto engine = SyncEngine::create(configuration);
    auto failures = [&] {
        std::vector<CloudError> out;
        for (const auto& e : delegate->all<sync_event::SentRecordZoneChanges>())
            for (const auto& [record, error] : e.failedRecordSaves)
                if (record.recordID() == photo.recordID()) out.push_back(error);
        return out;
    };
    auto saved = [&] {
        for (const auto& e : delegate->all<sync_event::SentRecordZoneChanges>())
            for (const auto& r : e.savedRecords)
                if (r.recordID() == photo.recordID()) return true;
        return false;
    };

    // The engine's first fetch is done, so the session that waits below is the send's.
    ASSERT_TRUE(delegate->waitFor([&] { return !delegate->all<sync_event::DidFetchChanges>().empty(); }));
    ASSERT_TRUE(admin->exec("BEGIN; LOCK TABLE records IN ACCESS EXCLUSIVE MODE"));
    delegate->stage(photo);
    engine->state().addPendingRecordZoneChanges({PendingRecordZoneChange::saveRecord(photo.recordID())});
    const std::size_t didSendBefore = delegate->all<sync_event::DidSendChanges>().size();
    ASSERT_TRUE(endSessionWaitingForALock(*ender, PostgresTestCluster::serverRole));
    ASSERT_TRUE(admin->exec("COMMIT"));

    ASSERT_TRUE(delegate->waitFor([&] { return !failures().empty(); })) << "the ended send was never reported";
    EXPECT_TRUE(failures().front().is(ErrorCode::networkFailure)) << failures().front().text();
    EXPECT_FALSE(saved());
    EXPECT_EQ(delegate->all<sync_event::DidSendChanges>().size(), didSendBefore)
        << "an ended send was reported done: " << ::testing::PrintToString(delegate->names()) << " " << failures().front().text();

    EXPECT_TRUE(delegate->waitFor(saved)) << "the photo was not sent again";
    EXPECT_EQ(engine->state().pendingRecordZoneChangeCount(), 0u);
    auto stored = alice->fetchRecords(privateDB, {photo.recordID()}, std::nullopt);
    ASSERT_TRUE(stored[0].result) << stored[0].result.error().text();
    EXPECT_TRUE(stored[0].result->get<Asset>("image"));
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
    EXPECT_GT(peakKilobytes, 0);
    EXPECT_LT(peakKilobytes, 64 * 1024);
#endif
}

}  // namespace
}  // namespace vt::cloud::test

namespace vt::cloud::test {
namespace {

std::int64_t countOf(postgres::PgConnection& session, const char* sql);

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
    auto asBob = rawSession(server, PostgresTestCluster::serverRole, embedded::EmbeddedBackend::userRecordName("bob"));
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
    // The server's role naming bob: the row rules keep him off them.
    auto asBob = rawSession(server, PostgresTestCluster::serverRole, bob->userRecordID()->recordName);
    ASSERT_TRUE(asBob);
    EXPECT_EQ(forcedWritesThatTookEffect(*asBob), 0);

    // The creator still writes them, around the back end as well.
    auto asAlice = rawSession(server, PostgresTestCluster::serverRole, alice->userRecordID()->recordName);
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

}  // namespace
}  // namespace vt::cloud::test
