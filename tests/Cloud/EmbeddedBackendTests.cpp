// SPDX-License-Identifier: GPL-3.0-or-later
// What the embedded store promises beyond the shared rules: blobs, several processes on
// one account folder, and batches that survive a killed process whole or not at all.
#include "BackendServers.h"
#include "ChildProcess.h"

#include "Cloud/Embedded/AssetStore.h"
#include "Cloud/Embedded/SQLiteConnection.h"
#include "Platform/Foundation/SHA256.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace vt::cloud::test {
namespace {

namespace fs = std::filesystem;

// Reads the file byte for byte. A file that cannot be opened gives an empty string, so comparing
// with non-empty text also shows that the file is there.
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// gtest builds a new fixture for each test, so every test has its own temporary directory and
// starts without a store. Backends, helper processes and raw sqlite3 connections meet only through
// folder().
class EmbeddedBackendTest : public ::testing::Test {
protected:
    // Only names the path. Tests that put a database there before a backend has opened it must
    // create the directory themselves.
    fs::path folder() const { return dir.path() / "Development"; }
    // May be called several times in one test, with another user name for a second user on the
    // same account folder. It uses EXPECT because gtest's ASSERT macros work only in functions
    // returning void; after a failure the caller gets nullptr.
    std::shared_ptr<embedded::EmbeddedBackend> open(const std::string& user = "alice") {
        auto backend = embedded::EmbeddedBackend::open({folder(), user, nullptr});
        EXPECT_TRUE(backend);
        return backend ? *backend : nullptr;
    }
    // The helper's own XDG folders: only the account folder is shared.
    std::map<std::string, std::string> helperEnvironment() const {
        fs::path home = dir.path() / "helper-home";
        return {{"HOME", home.string()}, {"XDG_DATA_HOME", (home / "data").string()},
                {"XDG_CACHE_HOME", (home / "cache").string()}, {"XDG_CONFIG_HOME", (home / "config").string()}};
    }

    vt::test::TempDir dir;
    ZoneID zone{"VantrelLibrary"};
};

TEST_F(EmbeddedBackendTest, AssetsAreStoredByHashAndAFetchedCopyOutlivesTheSweep) {
    // The age of an unused blob is judged by this clock, so the test can pass the hour without
    // waiting.
    vt::test::ManualClockScope clock;
    auto backend = open();
    ASSERT_TRUE(backend->saveZones(privateDB, {RecordZone{zone}})[0].result);
    const fs::path source = dir.path() / "../photo name.jpg";
    vt::test::writeFile(source, std::string(100000, 'j'));
    const std::string hash = platform::SHA256::hexHash(std::string(100000, 'j'));

    Record proxy("VTAssetProxy", RecordID("proxy", zone));
    proxy.set("image", Asset(source));
    ModifyRequest save;
    save.recordsToSave = {proxy};
    ASSERT_FALSE(backend->modifyRecords(privateDB, save).error);
    // A blob is filed under the first two hex digits of its hash: one starting with "ab12" lies in
    // assets/ab/ under its full hash. The expected hash is worked out from the content, not asked
    // of the backend.
    const fs::path blob = folder() / "assets" / hash.substr(0, 2) / hash;
    EXPECT_TRUE(fs::exists(blob));

    std::optional<Asset> fetched;
    {
        // The results live only inside this block, so afterwards the optional is the one holder
        // left in the test. Without the block, the results would still hold the fetched copy at
        // the end.
        auto results = backend->fetchRecords(privateDB, {proxy.recordID()}, std::nullopt);
        ASSERT_TRUE(results[0].result);
        fetched = *results[0].result->get<Asset>("image");
    }
    EXPECT_EQ(fetched->fileURL().parent_path(), embedded::AssetStore::downloadFolder());
    // Compared inside EXPECT_TRUE so that a failure does not print 100000 characters twice.
    EXPECT_TRUE(contents(fetched->fileURL()) == std::string(100000, 'j'));

    ModifyRequest removal;
    removal.recordIDsToDelete = {proxy.recordID()};
    ASSERT_FALSE(backend->modifyRecords(privateDB, removal).error);
    backend->sweepUnusedAssets();
    EXPECT_TRUE(fs::exists(blob)) << "an unused blob is kept for an hour";
    // One second past the hour: the sweep just before this had to keep the blob, the one after it
    // has to delete it.
    clock.clock().advance(platform::Duration(3601));
    backend->sweepUnusedAssets();
    EXPECT_FALSE(fs::exists(blob));

    // The caller's copy stays readable until its last holder lets go.
    std::optional<Asset> second = fetched;
    // The path is noted down first, because the asset that knows it is let go on the next line.
    const fs::path copy = fetched->fileURL();
    fetched.reset();
    EXPECT_TRUE(contents(copy) == std::string(100000, 'j'));
    // This was the last holder, and releasing it deletes the file. The reset above left the file
    // alone because this second holder still existed.
    second.reset();
    EXPECT_FALSE(fs::exists(copy));
}

TEST_F(EmbeddedBackendTest, DownloadFoldersOfEndedProcessesAreSweptAndOnlyThose) {
    // A child that exits at once supplies a process id that really was in use and has ended.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // _exit skips the exit handlers and stdio buffers the child inherited from the test program; a
    // plain exit would run and flush them a second time.
    if (child == 0) ::_exit(0);
    // Until it is waited for, an ended child remains as a zombie and its id still counts as
    // existing.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    const fs::path parent = dir.path() / "CloudDownloads";
    // Download folders are named by process id in decimal. "notes" is no such number and stands
    // for a folder the sweep must not touch.
    const std::string ended = std::to_string(child), running = std::to_string(::getpid());
    for (const std::string& name : {ended, running, std::string("notes")})
        vt::test::writeFile(parent / name / "blobs" / "a.asset", "x");
    embedded::AssetStore::sweepEndedDownloadFolders(parent);
    EXPECT_FALSE(fs::exists(parent / ended));
    EXPECT_TRUE(fs::exists(parent / running / "blobs" / "a.asset"));
    EXPECT_TRUE(fs::exists(parent / "notes"));
}

TEST_F(EmbeddedBackendTest, AFetchedAssetSavedAfterItsBlobWasSweptIsPutBack) {
    vt::test::ManualClockScope clock;
    auto backend = open();
    const fs::path source = dir.path() / "a.bin";
    vt::test::writeFile(source, "payload");
    // No zone is named here, so this test needs no saveZones call first.
    Record r("VTAssetProxy", RecordID("r"));
    r.set("image", Asset(source));
    ModifyRequest save;
    save.recordsToSave = {r};
    ASSERT_FALSE(backend->modifyRecords(privateDB, save).error);
    auto fetched = backend->fetchRecords(privateDB, {r.recordID()}, std::nullopt);
    ASSERT_TRUE(fetched[0].result);
    // Holding this asset keeps the downloaded copy on disk after the record and its blob are gone.
    // That copy is the only source left for the later save.
    const Asset known = *fetched[0].result->get<Asset>("image");  // carries the blob's hash

    ModifyRequest removal;
    removal.recordIDsToDelete = {r.recordID()};
    ASSERT_FALSE(backend->modifyRecords(privateDB, removal).error);
    clock.clock().advance(platform::Duration(3601));
    backend->sweepUnusedAssets();

    // The blob is gone; the save finds that under its write lock and stores the caller's copy.
    Record copy("VTAssetProxy", RecordID("copy"));
    copy.set("image", known);
    // Replaces the earlier list, so the request saves only the new record and does not bring back
    // the deleted one.
    save.recordsToSave = {copy};
    ASSERT_FALSE(backend->modifyRecords(privateDB, save).error);
    auto back = backend->fetchRecords(privateDB, {copy.recordID()}, std::nullopt);
    ASSERT_TRUE(back[0].result);
    // The bytes come from a new fetch, so the blob must have been stored again and not merely
    // referred to.
    EXPECT_EQ(contents(back[0].result->get<Asset>("image")->fileURL()), "payload");
}

// A missing file fails its own record only, not a namesake in another zone of the batch.
TEST_F(EmbeddedBackendTest, AMissingAssetFileFailsOnlyItsOwnRecord) {
    auto backend = open();
    const ZoneID other{"Other"};
    ASSERT_TRUE(backend->saveZones(privateDB, {RecordZone{zone}})[0].result);
    ASSERT_TRUE(backend->saveZones(privateDB, {RecordZone{other}})[0].result);
    // Both records are named "same" and differ only in their zone. A failure noted by name alone
    // would hit the second one too.
    Record broken("VTAsset", RecordID("same", zone));
    broken.set("image", Asset(dir.path() / "no such file.jpg"));
    Record fine("VTAsset", RecordID("same", other));
    fine.set("title", std::string("kept"));
    ModifyRequest save;
    save.recordsToSave = {broken, fine};
    // The records may succeed or fail one by one, which lets the good one be stored next to the
    // broken one.
    save.atomically = false;
    ModifyResult result = backend->modifyRecords(privateDB, save);
    // Results come in the order of recordsToSave: index 0 is the broken record, index 1 the good
    // one.
    ASSERT_EQ(result.saveResults.size(), 2u);
    ASSERT_FALSE(result.saveResults[0].result);
    EXPECT_TRUE(result.saveResults[0].result.error().is(ErrorCode::assetFileNotFound));
    EXPECT_TRUE(result.saveResults[1].result);
    // Reads the record back, since a reported success alone would not show that it was stored.
    EXPECT_TRUE(backend->fetchRecords(privateDB, {fine.recordID()}, std::nullopt)[0].result);
}

TEST_F(EmbeddedBackendTest, AnotherProcessIsToldOfASave) {
    auto backend = open();
    ASSERT_TRUE(backend->saveZones(privateDB, {RecordZone{zone}})[0].result);
    ChildProcess helper({VT_CLOUD_TEST_HELPER, "see", folder().string(), "alice", zone.zoneName, "shared-one"},
                        helperEnvironment());
    ASSERT_TRUE(helper.started());
    // The save must wait for this line, so that the helper is already running when the record
    // appears.
    ASSERT_EQ(helper.readLine(), "ready");
    Record r("VTAsset", RecordID("shared-one", zone));
    r.set("title", std::string("from the first process"));
    ModifyRequest save;
    save.recordsToSave = {r};
    ASSERT_FALSE(backend->modifyRecords(privateDB, save).error);
    // Sent only after modifyRecords has returned, so the record is committed by the time the
    // helper is told to look.
    helper.writeLine("saved");
    // The reply carries the title set above, which shows that the other process read the record
    // itself.
    EXPECT_EQ(helper.readLine(), "seen from the first process");
    EXPECT_EQ(helper.wait(), 0);
}

TEST_F(EmbeddedBackendTest, AProcessKilledInABatchLeavesTheBatchWholeOrAbsent) {
    constexpr int batchSize = 300;
    // All rounds write to the same folder, so later writers open a store whose last writer was
    // killed. The kills come after 2, 3 and 4 reported commits.
    for (int round = 0; round < 3; ++round) {
        ChildProcess writer({VT_CLOUD_TEST_HELPER, "batches", folder().string(), "alice", std::to_string(batchSize)},
                            helperEnvironment());
        ASSERT_TRUE(writer.started());
        // Killed right after a commit, while it builds and writes the next batch.
        for (int i = 0; i < 2 + round; ++i) ASSERT_EQ(writer.readLine().rfind("committed", 0), 0u);
        writer.kill9();
        // A negative value names the signal that ended the process. This makes sure the writer was
        // killed and had not already finished by itself.
        EXPECT_EQ(writer.wait(), -SIGKILL);
    }

    sqlite3* db = nullptr;
    // The file is checked over a plain SQLite connection, before a backend opens it again.
    ASSERT_EQ(sqlite3_open((folder() / "cloud.sqlite").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* check = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &check, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(check), SQLITE_ROW);
    // A sound database answers integrity_check with the single row "ok"; otherwise the rows
    // describe the damage.
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(check, 0)), "ok");
    sqlite3_finalize(check);
    sqlite3_close(db);

    auto backend = open();
    std::map<std::int64_t, int> perGeneration;
    Query query;
    query.recordType = "VTAsset";
    query.zoneID = ZoneID("Batches");
    auto page = backend->query(privateDB, query, std::nullopt);
    // Follows the cursor from page to page until there is none. The limit keeps a cursor that
    // never ends from hanging the test.
    for (int guard = 0; guard < 1000; ++guard) {
        ASSERT_TRUE(page) << page.error().text();
        for (const auto& r : page->records) ++perGeneration[*r.get<std::int64_t>("generation")];
        if (!page->cursor) break;
        page = backend->query(privateDB, query, page->cursor);
    }
    // With no records at all the loop below would check nothing and pass.
    ASSERT_FALSE(perGeneration.empty());
    // A batch that was lost whole has no entry here. One that was cut short would show up with
    // fewer than 300 records.
    for (const auto& [generation, count] : perGeneration) EXPECT_EQ(count, batchSize) << "generation " << generation;
}

TEST_F(EmbeddedBackendTest, AStoreMadeBeforePhoneNumbersOpensAndLearnsThem) {
    // The user directory as stores held it before it knew phone numbers, with a user in it.
    fs::create_directories(folder());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((folder() / "cloud.sqlite").c_str(), &db), SQLITE_OK);
    // The rows must carry the record name the backend derives for "bob", or the later opening as
    // bob would not find them as his.
    const std::string bob = embedded::EmbeddedBackend::userRecordName("bob");
    const std::string old =
        "CREATE TABLE identities (record_name TEXT PRIMARY KEY, email TEXT NOT NULL, given TEXT NOT NULL, "
        "family TEXT NOT NULL);"
        "CREATE TABLE users (record_name TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE);"
        "INSERT INTO users VALUES ('" + bob + "', 'bob');"
        "INSERT INTO identities VALUES ('" + bob + "', 'bob@example.com', 'Bob', 'Old');";
    ASSERT_EQ(sqlite3_exec(db, old.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    // This opening meets the old identities table and must add the phone number before it can
    // store Alice's.
    auto alice = embedded::EmbeddedBackend::open({folder(), "alice", nullptr}, {"alice@example.com", "Alice A", "+1 555 0100"});
    ASSERT_TRUE(alice) << alice.error().text();
    auto known = (*alice)->lookUpIdentityByEmail("bob@example.com");
    ASSERT_TRUE(known) << known.error().text();
    // The old row survives the change, and its missing phone number reads as empty.
    EXPECT_EQ(known->familyName, "Old");
    EXPECT_EQ(known->phoneNumber, "");
    // Stored with spaces and looked up with a hyphen: separators do not count in the comparison.
    auto byPhone = (*alice)->lookUpIdentityByPhoneNumber("+1 555-0100");
    ASSERT_TRUE(byPhone) << byPhone.error().text();
    EXPECT_EQ(byPhone->emailAddress, "alice@example.com");
    // A second opening finds the column already there.
    auto again = embedded::EmbeddedBackend::open({folder(), "bob", nullptr}, {"bob@example.com", "Bob New", "+1 555 0101"});
    ASSERT_TRUE(again) << again.error().text();
    // Alice's backend, opened earlier, sees what Bob's opening wrote. His family name went from
    // "Old" to "New", taken from "Bob New".
    EXPECT_EQ((*alice)->lookUpIdentityByPhoneNumber("+15550101")->familyName, "New");
}

// Stored fields that cannot be read are never merged into: a changed-keys save would keep only
// the keys it names.
TEST_F(EmbeddedBackendTest, ASaveIntoFieldsThatCannotBeReadFailsAndLeavesThemAsTheyAre) {
    auto backend = open();
    ASSERT_TRUE(backend->saveZones(privateDB, {RecordZone{zone}})[0].result);
    Record photo("VTAsset", RecordID("asset-1", zone));
    // Two fields, of which only the rating is changed later. A careless merge would lose the name.
    photo.set("rating", std::int64_t(5));
    photo.set("name", std::string("IMG_1.CR2"));
    ModifyRequest save;
    save.recordsToSave = {photo};
    ASSERT_FALSE(backend->modifyRecords(privateDB, save).error);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((folder() / "cloud.sqlite").c_str(), &db), SQLITE_OK);
    // Written past the backend, which stays open, so it meets the damaged fields only when it next
    // reads the row.
    ASSERT_EQ(sqlite3_exec(db, "UPDATE records SET fields = 'not a field map' WHERE name = 'asset-1'", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);

    auto fetched = backend->fetchRecords(privateDB, {photo.recordID()}, std::nullopt);
    // The test does not settle whether the fetch fails; if it does, the record as first built is
    // used for the save.
    Record changed = fetched[0].result ? *fetched[0].result : photo;
    changed.set("rating", std::int64_t(1));
    ModifyRequest changedKeys;
    changedKeys.savePolicy = SavePolicy::changedKeys;
    changedKeys.recordsToSave = {changed};
    const ModifyResult result = backend->modifyRecords(privateDB, changedKeys);
    ASSERT_EQ(result.saveResults.size(), 1u);
    ASSERT_FALSE(result.saveResults[0].result);
    EXPECT_EQ(result.saveResults[0].result.error().code, static_cast<int>(ErrorCode::internalError));

    ASSERT_EQ(sqlite3_open((folder() / "cloud.sqlite").c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT fields FROM records WHERE name = 'asset-1'", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    // The unreadable text must still be there exactly, neither replaced by the new rating nor
    // emptied.
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "not a field map");
    sqlite3_finalize(st);
    sqlite3_close(db);
}

// Users whose programs start together open a fresh store at the same moment: each open
// succeeds, however the switch of the store to WAL falls between them.
TEST_F(EmbeddedBackendTest, ConnectionsOpeningAFreshStoreAtOnceAllSucceed) {
    fs::create_directories(folder());
    // The outcome depends on timing, so the race is run many times. The round number in the file
    // name gives each round a store that does not exist yet.
    for (int round = 0; round < 100; ++round) {
        const fs::path store = folder() / ("fresh-" + std::to_string(round) + ".sqlite");
        std::mutex mutex;
        std::condition_variable go;
        bool started = false;
        std::vector<std::string> failures;
        std::vector<std::thread> openers;
        for (int i = 0; i < 8; ++i)
            openers.emplace_back([&] {
                {
                    std::unique_lock guard(mutex);
                    // The condition covers threads that get here after the notification: they find
                    // started already true and do not wait.
                    go.wait(guard, [&] { return started; });
                }
                // Opened with the mutex released; under the lock the threads would open the store
                // one after another and never collide.
                auto db = embedded::SQLiteConnection::open(store);
                std::lock_guard guard(mutex);
                if (!db) failures.push_back(db.error().message);
            });
        {
            std::lock_guard guard(mutex);
            started = true;
        }
        go.notify_all();
        // Once all threads are joined, failures can be read without the mutex, and nothing still
        // refers to this round's local variables.
        for (auto& opener : openers) opener.join();
        // The message is put together only when the assertion fails, so front() is never called on
        // an empty list.
        ASSERT_TRUE(failures.empty()) << "round " << round << ": " << failures.front();
    }
}

// A COMMIT that fails leaves nothing of its transaction behind, open or written.
TEST_F(EmbeddedBackendTest, AFailedCommitRollsTheTransactionBack) {
    fs::create_directories(folder());
    auto db = embedded::SQLiteConnection::open(folder() / "t.sqlite");
    ASSERT_TRUE(db);
    auto& connection = **db;
    ASSERT_TRUE(connection.exec("PRAGMA foreign_keys = ON"));
    ASSERT_TRUE(connection.exec("CREATE TABLE parent (id INTEGER PRIMARY KEY);"
                                "CREATE TABLE child (parent INTEGER REFERENCES parent(id) DEFERRABLE INITIALLY DEFERRED)"));
    {
        embedded::WriteTransaction tx(connection);
        ASSERT_TRUE(tx.began());
        ASSERT_TRUE(connection.exec("INSERT INTO child VALUES (7)"));  // checked only at COMMIT
        // No parent has id 7, so the deferred check refuses the COMMIT. SQLite itself leaves a
        // transaction open after such a failure, which is why a rollback has to follow.
        EXPECT_FALSE(tx.commit());
    }
    // SQLite refuses BEGIN inside a transaction, so its success shows that none is open.
    EXPECT_TRUE(connection.exec("BEGIN")) << "no transaction is left open";
    EXPECT_TRUE(connection.exec("ROLLBACK"));
    auto count = connection.prepare("SELECT COUNT(*) FROM child");
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.integer(0), 0);
}

// A store written before the reference index: the first process to open it fills the index,
// so a gallery's photos are still found by their reference.
TEST_F(EmbeddedBackendTest, AStoreMadeBeforeTheReferenceIndexFindsItsRecordsByReference) {
    {
        // The block releases this backend before the database is altered below, so the next
        // opening is a fresh one.
        auto alice = open();
        ASSERT_TRUE(alice);
        ModifyRequest request;
        Record gallery("Gallery", RecordID("G"));
        request.recordsToSave.push_back(gallery);
        for (int i = 0; i < 3; ++i) {
            Record photo("Photo", RecordID("P" + std::to_string(i)));
            photo.set("gallery", Reference{RecordID("G"), Reference::Action::deleteSelf});
            // The order runs against the names: P0 gets 2, P1 gets 1 and P2 gets 0. A result in
            // the order of saving would therefore be noticed.
            photo.set("sortOrder", std::int64_t{2 - i});
            request.recordsToSave.push_back(photo);
        }
        ASSERT_FALSE(alice->modifyRecords(DatabaseScope::publicScope, request).error);
    }
    // What such a store looks like: no index rows and the older format number.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((folder() / "cloud.sqlite").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DROP TABLE record_references; PRAGMA user_version = 0;", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    // Another user does the opening. The records are in the public database, so Bob can find what
    // Alice saved.
    auto bob = open("bob");
    ASSERT_TRUE(bob);
    Query byGallery{.recordType = "Photo", .zoneID = ZoneID(),
                    .equals = std::make_pair(std::string("gallery"), FieldValue(Reference{RecordID("G")})),
                    .sortBy = std::string("sortOrder"), .desiredKeys = std::nullopt};
    auto found = bob->query(DatabaseScope::publicScope, byGallery, std::nullopt);
    ASSERT_TRUE(found) << found.error().text();
    std::vector<std::string> names;
    for (const auto& r : found->records) names.push_back(r.recordID().recordName);
    // Ascending sortOrder 0, 1, 2 gives P2, P1, P0. All three must be found, although their index
    // rows were dropped with the table.
    EXPECT_EQ(names, (std::vector<std::string>{"P2", "P1", "P0"}));
}

}  // namespace
}  // namespace vt::cloud::test
