// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Store/SyncStore.h"

#include "Platform/Files/Paths.h"
#include "support/BufferedLogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <future>

#include <sqlite3.h>

namespace vt {
namespace {

namespace fs = std::filesystem;
using FolderRow = VTSyncStoreLite::FolderRow;
using AssetRow = VTSyncStoreLite::AssetRow;

// Exercises SyncStore on real SQLite files in a temporary directory: when it opens, how a failed
// open behaves, how its queue orders work and what one transaction keeps or takes back. The
// fixture only constructs the store; the first operation opens it, so a test can still arrange the
// disk beforehand. Logging is checked by running calls inside bufferedLogLines and counting
// matching lines. Work sent with performAsync is waited for with an empty sync on the store's
// queue, which returns once everything queued earlier has had its turn.
UUID uuid(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    // The padding fills the last group to twelve digits, so uuid(5) ends in 000000000005 and the
    // text parses. Every n must be zero or more: a minus sign would land in that group and leave
    // nothing to dereference.
    return *UUID::parse(text);
}

// How many times a buffered line with the text was logged: the buffered logger and the file
// logger it writes through each echo every line once.
std::size_t countContaining(const std::vector<std::string>& lines, const std::string& text) {
    // A line counts once even if it holds the text twice, and the text may be any part of the
    // line.
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(),
                                                  [&](const std::string& l) { return l.find(text) != std::string::npos; }));
}

// Builds what a scan reports for asset n. The path follows from the number, so entry(4, ...) is
// img4.jpg and a ScanDeletion for the same asset has to spell that name. `changes` holds raw
// ScanChange bits, and 0 reports no change.
ScanEntry entry(int n, const UUID& folder, std::int64_t changes) {
    ScanEntry e;
    e.row.assetID = uuid(n);
    e.row.folderID = folder;
    e.row.relativePath = "img" + std::to_string(n) + ".jpg";
    e.row.pendingMask = VTSyncStoreLite::Pending::record;
    e.changes.rawValue = changes;
    return e;
}

class SyncStoreTest : public ::testing::Test {
protected:
    // Two levels below the temporary directory, neither of them created here, so a test can see
    // whether the store made them or block the upper one with a file.
    fs::path folder() const { return dir.path() / "Plumbrook" / "sync"; }
    // Held by shared pointer so that a test can destroy the store early with reset() while its
    // queue or a second store lives on.
    std::shared_ptr<SyncStore> store = nullptr;
    test::TempDir dir;

    void SetUp() override { store = std::make_shared<SyncStore>(folder()); }
};

TEST_F(SyncStoreTest, TheSyncDirectoryLiesInTheApplicationDataFolder) {
    const char* data = std::getenv("XDG_DATA_HOME");
    // An fs::path cannot be built from a null pointer, so the test has to end here when the
    // variable is unset.
    ASSERT_TRUE(data);
    EXPECT_EQ(SyncStore::syncDirectory(), fs::path(data) / "Plumbrook" / "sync");
    EXPECT_EQ(SyncStore::syncDirectory(), platform::Paths::appSupportFolder() / "sync");
}

TEST_F(SyncStoreTest, TheSharedStoreLivesInTheSyncDirectory) {
    SyncStore& shared = SyncStore::shared();
    EXPECT_EQ(&shared, &SyncStore::shared());
    // Any operation would do: it makes sure the store is open, and opening is what creates the
    // database file checked below.
    auto uuid = shared.deviceUUID();
    ASSERT_TRUE(uuid) << uuid.error().message;
    EXPECT_TRUE(fs::exists(SyncStore::syncDirectory() / "library.sqlite"));
    EXPECT_EQ(shared.queue()->label(), "com.vantrel.sync.store");
}

TEST_F(SyncStoreTest, OpensOnceOnFirstUseAndLogsOnce) {
    // SetUp has already constructed the store, so this shows that construction leaves the disk
    // alone.
    EXPECT_FALSE(fs::exists(folder()));
    const auto lines = test::bufferedLogLines([&] {
        EXPECT_TRUE(store->allFolders());
        // Tests the result, not the row: looking up an unknown asset succeeds with an empty
        // optional.
        EXPECT_TRUE(store->asset(uuid(1)));
        EXPECT_TRUE(store->deviceUUID());
    });
    EXPECT_EQ(countContaining(lines, "🗄️ SyncStore: opened " + (folder() / "library.sqlite").string()), 1u);
    // The wider search also rules out any other line that mentions the store, such as a second
    // opening.
    EXPECT_EQ(countContaining(lines, "SyncStore"), 1u);
    EXPECT_TRUE(fs::exists(folder() / "library.sqlite"));
}

// Two stores on one sync folder would clear each other's debts: the second one stays off,
// and the folder is free again once the first is gone.
TEST_F(SyncStoreTest, OneOpenStorePerSyncFolder) {
    // The first store must really be open before the second one tries, because construction alone
    // does not claim the folder.
    ASSERT_TRUE(store->deviceUUID());
    auto second = std::make_shared<SyncStore>(folder());
    std::vector<std::string> lines = test::bufferedLogLines([&] {
        auto refused = second->allFolders();
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().message.find("in use by another process"), std::string::npos);
    });
    // A busy folder is logged as a passing state, with different words from a real failure,
    // because only the latter is kept.
    EXPECT_EQ(countContaining(lines, "trying again once it is free"), 1u);
    EXPECT_EQ(countContaining(lines, "opening FAILED"), 0u);
    // The refusal is not kept: once the holder is gone, the same handle opens.
    store.reset();
    EXPECT_TRUE(second->allFolders());
}

// A failed open is remembered: later calls get the same error without touching the disk.
TEST_F(SyncStoreTest, AFailedOpenIsLoggedOnceAndKept) {
    // A plain file in the place of a parent directory makes creating the folder fail even for
    // root, which removed permissions would not.
    test::writeFile(dir.path() / "Plumbrook", "a file where the folder should be");
    std::string firstError;
    const auto lines = test::bufferedLogLines([&] {
        auto first = store->allFolders();
        ASSERT_FALSE(first);
        firstError = first.error().message;
    });
    ASSERT_EQ(countContaining(lines, "🗄️ SyncStore: opening FAILED — " + firstError + ". Sync stays off."), 1u);

    fs::remove(dir.path() / "Plumbrook");  // the disk would now allow it
    const auto later = test::bufferedLogLines([&] {
        auto again = store->asset(uuid(1));
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().message, firstError);
        EXPECT_EQ(store->engineState(), std::nullopt);
        EXPECT_FALSE(store->deviceUUID());
    });
    EXPECT_EQ(countContaining(later, "opening FAILED"), 0u);
    // A retry would have created the folder again, so its absence shows that the disk was not
    // touched.
    EXPECT_FALSE(fs::exists(dir.path() / "Plumbrook"));

    const auto asyncLines = test::bufferedLogLines([&] {
        // This body would succeed, so the logged error can only be the one kept from opening. An
        // asynchronous caller has no result to look at, which leaves the log as the place to
        // report it.
        store->performAsync([](VTSyncStoreLite&) -> StoreResult<void> { return {}; });
        // Without this wait the capture could end before the queued operation has logged.
        store->queue()->sync([] {});
    });
    EXPECT_EQ(countContaining(asyncLines, "🗄️ SyncStore: operation failed — " + firstError), 1u);
}

TEST_F(SyncStoreTest, AStoreBodyMayCallFurtherOperations) {
    AssetRow row;
    row.assetID = uuid(5);
    row.folderID = uuid(1);
    ASSERT_TRUE(store->upsertAsset(row));
    auto nested = store->withOpenStore([&](VTSyncStoreLite& lite) -> StoreResult<std::string> {
        EXPECT_TRUE(store->queue()->isCurrent());
        auto inner = store->asset(uuid(5));  // runs inline instead of waiting for itself
        EXPECT_TRUE(inner && *inner);
        auto direct = lite.asset(uuid(5));
        // An empty string stands for a missing row, so the comparison below fails cleanly instead
        // of dereferencing nothing.
        return direct && *direct ? (*direct)->assetID.string() : std::string();
    });
    ASSERT_TRUE(nested);
    EXPECT_EQ(*nested, uuid(5).string());

    auto failing = store->withOpenStore([](VTSyncStoreLite&) -> StoreResult<void> { return StoreError::sql("boom"); });
    ASSERT_FALSE(failing);
    // The body's own error comes back to the caller; StoreError::sql puts the prefix in front,
    // turning "boom" into "VTSyncStoreLite: boom".
    EXPECT_EQ(failing.error().message, "VTSyncStoreLite: boom");
}

TEST_F(SyncStoreTest, AsynchronousBodiesRunInOrderAndNotAfterTheStoreIsGone) {
    // Written only on the store's queue and read after a sync on it, so it needs no lock.
    std::vector<int> order;
    for (int i = 0; i < 3; ++i)
        store->performAsync([&order, i](VTSyncStoreLite&) -> StoreResult<void> {
            order.push_back(i);
            return {};
        });
    const auto lines = test::bufferedLogLines([&] {
        // A body that fails must not stop the queue; its error is logged, as nobody receives the
        // result.
        store->performAsync([](VTSyncStoreLite&) -> StoreResult<void> { return StoreError::sql("no"); });
        store->queue()->sync([] {});
    });
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(countContaining(lines, "🗄️ SyncStore: operation failed — VTSyncStoreLite: no"), 1u);

    // Keeps the queue alive past the store, so that the test can still wait on it after reset().
    const platform::QueuePtr queue = store->queue();
    std::promise<void> release;
    // Blocks the queue, so that the body queued next is certain to be still waiting when the store
    // goes.
    queue->async([gate = release.get_future().share()] { gate.wait(); });
    bool ran = false;
    store->performAsync([&ran](VTSyncStoreLite&) -> StoreResult<void> {
        ran = true;
        return {};
    });
    // Must come before the gate opens, or the body could run while the store still exists. It also
    // has to return with the queue blocked, so destroying the store may not wait for queued work.
    store.reset();
    release.set_value();
    // Once this returns the body's turn has passed, so `ran` can be read and may safely go out of
    // scope.
    queue->sync([] {});
    EXPECT_FALSE(ran);
}

TEST_F(SyncStoreTest, DeviceUUIDIsStableAndReplacesGarbage) {
    auto first = store->deviceUUID();
    ASSERT_TRUE(first);
    EXPECT_EQ(*store->deviceUUID(), *first);
    auto stored = store->withOpenStore([](VTSyncStoreLite& lite) { return lite.metaValue("deviceUUID"); });
    ASSERT_TRUE(stored && *stored);
    EXPECT_EQ(std::string((*stored)->begin(), (*stored)->end()), first->string());

    // No UUID at all, an empty value, and a valid UUID with a trailing newline. The last one shows
    // that the whole stored text has to match: a reader that stopped after 36 characters would
    // return the first UUID again.
    for (const std::string& garbage : std::vector<std::string>{"garbage", "", first->string() + "\n"}) {
        ASSERT_TRUE(store->withOpenStore([&](VTSyncStoreLite& lite) {
            return lite.setMetaValue(Bytes(garbage.begin(), garbage.end()), "deviceUUID");
        }));
        auto replaced = store->deviceUUID();
        ASSERT_TRUE(replaced);
        EXPECT_NE(*replaced, *first) << garbage;
        // The replacement has to be stored too, or each call would make up another identity.
        EXPECT_EQ(*store->deviceUUID(), *replaced);
    }
    // A lower-case stored text is read as it is.
    const std::string lower = uuid(42).lowercaseString();
    ASSERT_TRUE(store->withOpenStore(
        [&](VTSyncStoreLite& lite) { return lite.setMetaValue(Bytes(lower.begin(), lower.end()), "deviceUUID"); }));
    EXPECT_EQ(*store->deviceUUID(), uuid(42));

    // Signing out keeps the installation's identity.
    ASSERT_TRUE(store->resetAll());
    EXPECT_EQ(*store->deviceUUID(), uuid(42));
}

TEST_F(SyncStoreTest, AScanDeltaIsWrittenInOneTransaction) {
    const UUID folderID = uuid(1);
    ASSERT_TRUE(store->upsertAsset(entry(9, folderID, 0).row));  // will vanish

    ScanDelta delta;
    delta.folder = FolderRow{folderID, "/m/Trip", "Disk/Trip", "Disk", "VantrelLibrary"};
    delta.folderIsNew = true;
    // Bits combine: asset 3 is new and also brings a sidecar change, so it counts under two
    // headings below.
    delta.entries = {entry(2, folderID, ScanChange::newAsset),
                     entry(3, folderID, ScanChange::newAsset | ScanChange::xmp | ScanChange::tiers),
                     entry(4, folderID, ScanChange::moved), entry(5, folderID, 0)};
    delta.deleted = {ScanDeletion{uuid(9), "", "img9.jpg"}};
    auto counts = store->applyScanDelta(delta);
    ASSERT_TRUE(counts) << counts.error().message;
    // +2 is assets 2 and 3, →1 is the moved asset 4, xmp1 comes from asset 3 and -1 is asset 9.
    // Asset 5 has no change bits, so it is written without being counted, which is why the folder
    // then holds four rows.
    EXPECT_EQ(counts->summary(), "+2 ~0 →1 xmp1 -1");
    EXPECT_TRUE(counts->folderIsNew);
    EXPECT_EQ(store->assetsInFolder(folderID)->size(), 4u);
    EXPECT_EQ(*store->asset(uuid(9)), std::nullopt);
    // The fields are given in the order the summary prints them, and zero counts are printed as
    // well.
    EXPECT_EQ((ScanApplyCounts{3, 0, 1, 2, 0, false}).summary(), "+3 ~0 →1 xmp2 -0");

    // A deletion that fails takes the whole delta back with it.
    // A trigger on a second connection makes the deletion fail.
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open((folder() / "library.sqlite").c_str(), &raw), SQLITE_OK);
        // The trigger becomes part of the database schema, so the store's own connection obeys it
        // too. RAISE(ABORT) undoes only the statement that fired it and leaves the transaction
        // open, so the store has to roll back the earlier writes itself.
        ASSERT_EQ(sqlite3_exec(raw, "CREATE TRIGGER keep BEFORE DELETE ON assets BEGIN SELECT RAISE(ABORT, 'kept'); END;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close_v2(raw);
    }
    ScanDelta failing;
    failing.folder = FolderRow{folderID, "/m/Moved", "Disk/Moved", "Disk", ""};
    failing.entries = {entry(6, folderID, ScanChange::newAsset), entry(2, folderID, ScanChange::content)};
    failing.entries[1].row.byteSize = 77;
    failing.deleted = {ScanDeletion{uuid(4), "", "img4.jpg"}};
    auto failed = store->applyScanDelta(failing);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "VTSyncStoreLite: kept");
    // The folder's new path, the new asset 6 and asset 2's size of 77 were all valid on their own;
    // finding the old values shows that they went back together with the failed deletion.
    EXPECT_EQ((*store->folder(folderID))->macPath, "/m/Trip");
    EXPECT_EQ(*store->asset(uuid(6)), std::nullopt);
    EXPECT_EQ((*store->asset(uuid(2)))->byteSize, 0);
    // No transaction was left open behind the failure.
    ASSERT_TRUE(store->applyScanDelta(ScanDelta{{}, delta.folder, false, {}, {}, false, std::nullopt, std::nullopt}));
}

TEST_F(SyncStoreTest, FolderZoneMapListsFoldersOutsideTheLibraryZone) {
    const std::string shared = "shared-" + uuid(50).string();
    for (const auto& [id, zone] : std::vector<std::pair<int, std::string>>{
             {1, ""}, {2, "VantrelLibrary"}, {3, shared}, {4, "shared-other"}}) {
        ASSERT_TRUE(store->withOpenStore(
            [&](VTSyncStoreLite& lite) { return lite.upsertFolder({uuid(id), "", std::to_string(id), "Disk", zone}); }));
    }
    auto map = store->folderZoneMap();
    ASSERT_TRUE(map);
    // Folder 1 has no zone and folder 2 is in the library zone, so both are left out.
    EXPECT_EQ(*map, (std::map<UUID, std::string>{{uuid(3), shared}, {uuid(4), "shared-other"}}));
    ASSERT_TRUE(store->setZoneName("VantrelLibrary", uuid(4)));
    EXPECT_EQ(store->folderZoneMap()->size(), 1u);
    // Folders 2 and 4 carry the name and folder 1 has an empty zone, which counts as the library
    // zone: three in all.
    EXPECT_EQ(store->foldersInZone("VantrelLibrary")->size(), 3u);
    // No other path lies below "1", so the single row is the folder itself, included by the flag.
    EXPECT_EQ(store->subfolders(FolderRow{uuid(1), "", "1", "Disk", ""}, true)->size(), 1u);
    // Folder 9 was never stored. The match goes by path: "3/x" lies under "3", which is in a
    // shared zone.
    EXPECT_EQ(*store->enclosingSharedFolder(FolderRow{uuid(9), "", "3/x", "Disk", ""}),
              (FolderRow{uuid(3), "", "3", "Disk", shared}));
}

}  // namespace
}  // namespace vt
