// SPDX-License-Identifier: GPL-3.0-or-later
#include "SyncStoreTestSupport.h"

#include "VTLibraryKit/SyncState/VTSyncStoreLite.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>

namespace vt {
namespace {

using namespace std::chrono_literals;
using FolderRow = VTSyncStoreLite::FolderRow;
using AssetRow = VTSyncStoreLite::AssetRow;

// Runs the sync store against a real SQLite file and checks both what its methods return and what
// the file holds. Each test opens a store in its own directory, and several add a raw connection
// to the same file to read columns directly, plant odd rows or install a trigger. Small numbers
// are turned into UUIDs, so expected rows can be named by number. The tests go from schema and
// upgrade through folders, assets and meta values to reset and deletion, where transactions
// matter.
UUID uuid(int n) {
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return *UUID::parse(text);
}

// Takes fractions of a second, cut to the resolution of Date.
Date seconds(double s) {
    return Date{std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(s))};
}

// The number goes into ID, file name, size and fingerprint, so rows with different numbers differ
// in each of them. Fields not set here keep their defaults, so nothing is pending unless a test
// sets the mask.
AssetRow assetRow(int n, const UUID& folder, double modified = 1000) {
    AssetRow row;
    row.assetID = uuid(n);
    row.folderID = folder;
    row.relativePath = "img" + std::to_string(n) + ".jpg";
    row.rootPath = "/photos";
    row.byteSize = 1000 + n;
    row.fileModifiedAt = seconds(modified);
    row.fingerprint = "fp" + std::to_string(n);
    return row;
}

// GoogleTest builds a new fixture for each test, so no test sees another's file.
class VTSyncStoreLiteTest : public ::testing::Test {
protected:
    // Opening again within a test uses the same path and so finds the earlier data. A failure is
    // reported with its description and gives the caller null.
    std::unique_ptr<VTSyncStoreLite> open() {
        auto store = VTSyncStoreLite::open(file(), "com.vantrel.sync.sqlite");
        EXPECT_TRUE(store) << (store ? "" : store.error().description());
        return store ? std::move(store).value() : nullptr;
    }
    std::filesystem::path file() const { return dir.path() / "library.sqlite"; }

    // As a member it outlives the stores and raw connections, which are locals of the test bodies.
    test::TempDir dir;
};

TEST_F(VTSyncStoreLiteTest, ANewFileHoldsExactlyTheSchemaAndReopeningChangesNothing) {
    // SQLite keeps the text of a CREATE statement, so spacing and line breaks count in this
    // comparison as much as the columns do.
    const std::vector<std::string> expected = {
        "CREATE TABLE folders (\n    folderID    TEXT PRIMARY KEY NOT NULL,\n    macPath     TEXT NOT NULL DEFAULT '',\n"
        "    displayPath TEXT NOT NULL DEFAULT '',\n    rootName    TEXT NOT NULL DEFAULT '',\n"
        "    zoneName    TEXT NOT NULL DEFAULT ''\n)",
        "CREATE TABLE assets (\n    assetID               TEXT PRIMARY KEY NOT NULL,\n"
        "    folderID              TEXT NOT NULL,\n    relativePath          TEXT NOT NULL DEFAULT '',\n"
        "    rootPath              TEXT NOT NULL DEFAULT '',\n    byteSize              INTEGER NOT NULL DEFAULT 0,\n"
        "    fileModifiedAt        REAL NOT NULL DEFAULT 0,\n    fingerprint           TEXT NOT NULL DEFAULT '',\n"
        "    xmpDigest             TEXT NOT NULL DEFAULT '',\n    xmpModifiedAt         REAL,\n"
        "    thumbUploadedForMtime REAL,\n    proxyUploadedForMtime REAL,\n"
        "    thumbTiersUploaded    INTEGER NOT NULL DEFAULT 0,\n    pendingMask           INTEGER NOT NULL DEFAULT 0,\n"
        "    recordChangeTag       TEXT\n)",
        "CREATE TABLE meta (key TEXT PRIMARY KEY NOT NULL, value BLOB)",
        "CREATE INDEX assets_folder ON assets(folderID)",
        "CREATE INDEX assets_path ON assets(rootPath, relativePath)",
        "CREATE INDEX assets_fingerprint ON assets(fingerprint)",
        // Ours, beside the shared tables: what other copies of the program read is unchanged.
        "CREATE TABLE missedRecords (\n    assetID     TEXT NOT NULL,\n    zoneName    TEXT NOT NULL,\n"
        "    fingerprint TEXT NOT NULL DEFAULT '',\n    recheck     INTEGER NOT NULL DEFAULT 0,\n"
        "    PRIMARY KEY (assetID, zoneName)\n)",
        "CREATE INDEX missedRecords_fingerprint ON missedRecords(fingerprint)",
        "CREATE TABLE documentsOnServer (\n    assetID   TEXT PRIMARY KEY NOT NULL,\n    reachedAt REAL NOT NULL\n)",
    };
    // Indexes that SQLite makes itself for primary keys have no SQL text and are filtered out.
    // Sorting by rowid also checks the order of creation.
    const std::string schemaQuery = "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY rowid;";
    {
        auto store = open();
        ASSERT_TRUE(store);
        // This row is there for the second half: it must still be found after reopening. The
        // block's end closes both connections first.
        ASSERT_TRUE(store->upsertFolder({uuid(1), "/p", "Disk/p", "Disk", ""}));
        test::RawDatabase raw(file());
        EXPECT_EQ(raw.column(schemaQuery), expected);
        EXPECT_EQ(raw.column("PRAGMA journal_mode;"), std::vector<std::string>{"wal"});
    }
    auto again = open();
    ASSERT_TRUE(again);
    test::RawDatabase raw(file());
    EXPECT_EQ(raw.column(schemaQuery), expected);
    EXPECT_EQ(again->allFolders()->size(), 1u);
}

TEST_F(VTSyncStoreLiteTest, OlderTablesGainTheirNewColumns) {
    {
        // The older layout is made by hand before the store first opens the file. Its folders lack
        // zoneName and its assets lack thumbTiersUploaded, and each table holds one row that has
        // to survive the upgrade.
        test::RawDatabase raw(file());
        ASSERT_EQ(raw.exec("CREATE TABLE folders (folderID TEXT PRIMARY KEY NOT NULL, macPath TEXT NOT NULL DEFAULT '', "
                           "displayPath TEXT NOT NULL DEFAULT '', rootName TEXT NOT NULL DEFAULT '');"
                           "CREATE TABLE assets (assetID TEXT PRIMARY KEY NOT NULL, folderID TEXT NOT NULL, "
                           "relativePath TEXT NOT NULL DEFAULT '', rootPath TEXT NOT NULL DEFAULT '', byteSize INTEGER "
                           "NOT NULL DEFAULT 0, fileModifiedAt REAL NOT NULL DEFAULT 0, fingerprint TEXT NOT NULL "
                           "DEFAULT '', xmpDigest TEXT NOT NULL DEFAULT '', xmpModifiedAt REAL, thumbUploadedForMtime "
                           "REAL, proxyUploadedForMtime REAL, pendingMask INTEGER NOT NULL DEFAULT 0, recordChangeTag "
                           "TEXT);"
                           "INSERT INTO folders VALUES ('" + uuid(1).string() + "', '/p', 'Disk/p', 'Disk');"
                           "INSERT INTO assets (assetID, folderID, pendingMask) VALUES ('" + uuid(2).string() +
                           "', '" + uuid(1).string() + "', 3);"),
                  "");
    }
    auto store = open();
    ASSERT_TRUE(store);
    // A folder from before zones existed reads as part of the main library. The asset keeps its
    // mask of 3 and gets 0 for the new column.
    EXPECT_EQ((*store->folder(uuid(1)))->zoneName, "VantrelLibrary");
    auto asset = *store->asset(uuid(2));
    ASSERT_TRUE(asset);
    EXPECT_EQ(asset->thumbTiersUploaded, 0);
    EXPECT_EQ(asset->pendingMask, 3);
}

TEST_F(VTSyncStoreLiteTest, ErrorsAndTheirDescriptions) {
    auto missing = VTSyncStoreLite::open(dir.path() / "no" / "such" / "library.sqlite", "q");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, StoreError::Kind::open);
    EXPECT_EQ(missing.error().description(), "VTSyncStoreLite: opening failed — " + missing.error().message);
    EXPECT_FALSE(missing.error().message.empty());
    // Opening does not create missing parent directories, not even when it fails.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "no"));
    EXPECT_EQ(StoreError::sql("x").description(), "VTSyncStoreLite: x");

    auto store = open();
    ASSERT_TRUE(store->begin());
    // SQLite does not nest plain transactions, and its own wording comes through in the message.
    // The refused call leaves the first transaction open, so the first rollback below still has
    // something to end.
    auto nested = store->begin();
    ASSERT_FALSE(nested);
    EXPECT_EQ(nested.error().kind, StoreError::Kind::sql);
    EXPECT_NE(nested.error().message.find("within a transaction"), std::string::npos) << nested.error().message;
    store->rollback();
    store->rollback();  // outside a transaction: nothing
    // Unlike rollback, commit reports an error when no transaction is open.
    EXPECT_FALSE(store->commit());
}

TEST_F(VTSyncStoreLiteTest, FolderRowsZonesAndAncestry) {
    auto store = open();
    // The zone is stored empty and read back as "VantrelLibrary", so the value read differs from
    // the one written.
    const FolderRow library{uuid(1), "/m/A", "A", "Disk", ""};
    ASSERT_TRUE(store->upsertFolder(library));
    auto read = *store->folder(uuid(1));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->zoneName, "VantrelLibrary");
    EXPECT_EQ(*store->folder(uuid(99)), std::nullopt);
    EXPECT_EQ((*store->folderWithMacPath("/m/A"))->folderID, uuid(1));

    // Written back it stores the name it carries; an upsert never changes a zone.
    ASSERT_TRUE(store->upsertFolder(*read));
    test::RawDatabase raw(file());
    EXPECT_EQ(raw.column("SELECT zoneName FROM folders;"), std::vector<std::string>{""});  // kept by the upsert
    const std::string shared = "shared-" + uuid(2).string();
    ASSERT_TRUE(store->setZoneName(shared, uuid(1)));
    // The upsert updates the path but leaves the zone that setZoneName stored, even though the row
    // carries another one.
    ASSERT_TRUE(store->upsertFolder({uuid(1), "/m/A2", "A", "Disk", "VantrelLibrary"}));
    EXPECT_EQ((*store->folder(uuid(1)))->zoneName, shared);
    EXPECT_EQ((*store->folder(uuid(1)))->macPath, "/m/A2");
    // Back to the empty name, so that this folder counts as part of the library in the lists
    // below.
    ASSERT_TRUE(store->setZoneName("", uuid(1)));

    // The rows go in out of tree order, and the library zone appears both as an empty and as a
    // written name. "A/BC" and the "Other" root are near misses for the ancestry checks.
    const struct {
        int id;
        const char* path;
        const char* root;
        std::string zone;
    } rows[] = {{2, "A/B/C/D", "Disk", ""},          {3, "A/B", "Disk", "VantrelLibrary"},
                {4, "A/BC", "Disk", "shared-nope"},  {5, "A/B/C", "Disk", ""},
                {6, "A/B/C", "Other", "shared-" + uuid(9).string()}};
    for (const auto& r : rows) ASSERT_TRUE(store->upsertFolder({uuid(r.id), "", r.path, r.root, r.zone}));
    const auto paths = [](const std::vector<FolderRow>& list) {
        std::vector<std::string> out;
        for (const auto& row : list) out.push_back(row.displayPath + "@" + row.rootName);
        return out;
    };
    // Both spellings of the library zone are found, and the result is in tree order, not in the
    // order of insertion.
    EXPECT_EQ(paths(*store->foldersInZone("VantrelLibrary")),
              (std::vector<std::string>{"A@Disk", "A/B@Disk", "A/B/C@Disk", "A/B/C/D@Disk"}));
    // A zone without folders gives an empty list, not an error.
    EXPECT_TRUE(store->foldersInZone("shared-" + uuid(7).string())->empty());
    EXPECT_EQ(paths(*store->foldersInZone("shared-nope")), std::vector<std::string>{"A/BC@Disk"});

    // The flag decides whether the folder itself is listed. "A/BC" is no subfolder of "A/B", and
    // "A/B/C" on the other root is left out.
    const FolderRow ab{uuid(3), "", "A/B", "Disk", "VantrelLibrary"};
    EXPECT_EQ(paths(*store->subfolders(ab, true)),
              (std::vector<std::string>{"A/B@Disk", "A/B/C@Disk", "A/B/C/D@Disk"}));
    EXPECT_EQ(paths(*store->subfolders(ab, false)), (std::vector<std::string>{"A/B/C@Disk", "A/B/C/D@Disk"}));
    EXPECT_EQ(paths(*store->allFolders()).front(), "A@Disk");
}

TEST_F(VTSyncStoreLiteTest, EnclosingSharedFolder) {
    auto store = open();
    const auto sharedZone = [](int n) { return "shared-" + uuid(n).string(); };
    const FolderRow abc{uuid(3), "", "A/B/C", "Disk", sharedZone(30)};
    ASSERT_TRUE(store->upsertFolder(abc));
    EXPECT_EQ(*store->enclosingSharedFolder(abc), std::nullopt);  // only itself is shared

    ASSERT_TRUE(store->upsertFolder({uuid(1), "", "A", "Disk", sharedZone(10)}));
    ASSERT_TRUE(store->upsertFolder({uuid(2), "", "A/B", "Disk", sharedZone(20)}));
    ASSERT_TRUE(store->upsertFolder({uuid(4), "", "A/B", "Other", sharedZone(40)}));
    // The nearest shared ancestor wins, so "A/B" is found before "A". The "A/B" on the other root
    // does not count.
    EXPECT_EQ((*store->enclosingSharedFolder(abc))->folderID, uuid(2));

    // Without a UUID after the prefix the zone is not a shared one, so the search goes on up to
    // "A". Once "A" is back in the library, nothing is left to find.
    ASSERT_TRUE(store->setZoneName("shared-not-a-uuid", uuid(2)));
    EXPECT_EQ((*store->enclosingSharedFolder(abc))->folderID, uuid(1));
    ASSERT_TRUE(store->setZoneName("VantrelLibrary", uuid(1)));
    EXPECT_EQ(*store->enclosingSharedFolder(abc), std::nullopt);
}

TEST_F(VTSyncStoreLiteTest, AssetRowsRoundTripWithTheirNullsAndZeroDates) {
    auto store = open();
    // The fraction has to survive the REAL column, or the row read back would not compare equal.
    AssetRow full = assetRow(1, uuid(100), 1700000000.123456);
    full.xmpDigest = "digest";
    full.xmpModifiedAt = seconds(0);  // a date at 1970, not an absent one
    full.thumbUploadedForMtime = seconds(1700000000.5);
    full.thumbTiersUploaded = VTSyncStoreLite::ThumbTier::all;
    full.pendingMask = 15;
    // An empty tag is a value of its own and must not come back as an absent one.
    full.recordChangeTag = "";
    AssetRow bare = assetRow(2, uuid(100));
    ASSERT_TRUE(store->upsertAsset(full));
    ASSERT_TRUE(store->upsertAsset(bare));
    EXPECT_EQ(*store->asset(full.assetID), full);
    EXPECT_EQ(*store->asset(bare.assetID), bare);
    EXPECT_EQ(*store->assetAtPath("/photos", "img2.jpg"), bare);
    // The path lookup respects case.
    EXPECT_EQ(*store->assetAtPath("/photos", "IMG2.jpg"), std::nullopt);
    EXPECT_EQ(store->assetsWithFingerprint("fp1")->size(), 1u);

    // A row whose ID is not a UUID is no row, for single and list reads alike.
    test::RawDatabase raw(file());
    ASSERT_EQ(raw.exec("INSERT INTO assets (assetID, folderID, relativePath, pendingMask) VALUES ('not-a-uuid', '" +
                       uuid(100).string() + "', 'a.jpg', 1);"),
              "");
    EXPECT_EQ(store->assetsInFolder(uuid(100))->size(), 2u);
    // Only the full row is left: the bare one has a mask of 0, and the row without a UUID is
    // dropped although its mask is 1.
    EXPECT_EQ(store->pendingAssets(-1)->size(), 1u);

    // Clearing works on bits: 15 without 9 (8 and 1) leaves 6. Marking then adds 8 to make 14 and
    // keeps the bits already set.
    ASSERT_TRUE(store->clearPending(9, full.assetID));
    EXPECT_EQ((*store->asset(full.assetID))->pendingMask, 6);
    ASSERT_TRUE(store->markPending(VTSyncStoreLite::Pending::xmp, full.assetID));
    EXPECT_EQ((*store->asset(full.assetID))->pendingMask, 14);
    // An absent value overwrites the stored one, so both optional columns end up empty.
    ASSERT_TRUE(store->setXMPDigest("d2", std::nullopt, full.assetID));
    ASSERT_TRUE(store->setRecordChangeTag(std::nullopt, full.assetID));
    auto changed = *store->asset(full.assetID);
    EXPECT_EQ(changed->xmpDigest, "d2");
    EXPECT_FALSE(changed->xmpModifiedAt);
    EXPECT_FALSE(changed->recordChangeTag);
    ASSERT_TRUE(store->clearPending(1, uuid(77)));  // no such row: no error
    ASSERT_TRUE(store->deleteAsset(bare.assetID));
    EXPECT_EQ(*store->asset(bare.assetID), std::nullopt);
}

TEST_F(VTSyncStoreLiteTest, PendingRowsOldestFirstUpToTheLimit) {
    auto store = open();
    // One transaction around the loop spares SQLite a commit for each of the 600 rows.
    ASSERT_TRUE(store->begin());
    for (int i = 0; i < 600; ++i) {
        // Row 0 is dated 5000 and row 599 is dated 4401, so the oldest 500 run from row 599 to row
        // 100.
        AssetRow row = assetRow(i, uuid(1000), 5000 - i);  // later rows are older
        row.pendingMask = VTSyncStoreLite::Pending::record;
        ASSERT_TRUE(store->upsertAsset(row));
    }
    // Dated 1, this row would lead the list if rows without pending work were not left out.
    ASSERT_TRUE(store->upsertAsset(assetRow(700, uuid(1000), 1)));  // oldest, nothing pending
    ASSERT_TRUE(store->commit());
    auto pending = *store->pendingAssets(500);
    ASSERT_EQ(pending.size(), 500u);
    EXPECT_EQ(pending.front().assetID, uuid(599));
    EXPECT_EQ(pending.back().assetID, uuid(100));
}

TEST_F(VTSyncStoreLiteTest, MetaValues) {
    auto store = open();
    // Empty bytes are stored as an empty blob, not as NULL, yet metaValue reports them as absent.
    // A caller cannot tell the two apart.
    ASSERT_TRUE(store->setMetaValue(Bytes{}, "engineState"));
    test::RawDatabase raw(file());
    EXPECT_EQ(raw.column("SELECT typeof(value) FROM meta WHERE key = 'engineState';"),
              std::vector<std::string>{"blob"});
    EXPECT_EQ(*store->metaValue("engineState"), std::nullopt);
    ASSERT_TRUE(store->setMetaValue(Bytes{0, 1, 2}, "engineState"));
    EXPECT_EQ(*store->metaValue("engineState"), (Bytes{0, 1, 2}));
    // No value removes the whole row, so the key is gone as well.
    ASSERT_TRUE(store->setMetaValue(std::nullopt, "engineState"));
    EXPECT_TRUE(raw.column("SELECT key FROM meta;").empty());
}

TEST_F(VTSyncStoreLiteTest, ResetAllKeepsTheSchemaAndTheDeviceIdentity) {
    {
        // Puts something in each table, and both engine states beside the device's own key, so
        // that a table missed by the reset would show.
        auto store = open();
        ASSERT_TRUE(store->upsertFolder({uuid(1), "/p", "p", "Disk", ""}));
        ASSERT_TRUE(store->upsertAsset(assetRow(2, uuid(1))));
        ASSERT_TRUE(store->setMetaValue(Bytes{1}, "engineState"));
        ASSERT_TRUE(store->setMetaValue(Bytes{2}, "sharedEngineState"));
        ASSERT_TRUE(store->setMetaValue(Bytes{'D'}, "deviceUUID"));
        ASSERT_TRUE(store->noteMissedRecord({uuid(3), "VantrelLibrary", "fp"}));
        ASSERT_TRUE(store->setDocumentReachedServer(uuid(2), Date(std::chrono::seconds(1))));
        ASSERT_TRUE(store->resetAll());
    }
    // A new store shows what reached the file, and that the reset left a schema that still opens.
    auto store = open();
    ASSERT_TRUE(store);
    EXPECT_TRUE(store->allFolders()->empty());
    EXPECT_TRUE(store->assetsInFolder(uuid(1))->empty());
    EXPECT_EQ(*store->metaValue("engineState"), std::nullopt);
    EXPECT_EQ(*store->metaValue("sharedEngineState"), std::nullopt);
    EXPECT_EQ(*store->metaValue("deviceUUID"), (Bytes{'D'}));
    EXPECT_EQ(*store->missedRecordCount(), 0);
    EXPECT_EQ(*store->documentReachedServer(uuid(2)), std::nullopt);
}

// A failing second deletion leaves the folder and its photos as they were, whether or not a
// transaction of the caller is open.
TEST_F(VTSyncStoreLiteTest, DeleteFolderIsWholeOrNothing) {
    auto store = open();
    ASSERT_TRUE(store->upsertFolder({uuid(1), "/p", "p", "Disk", ""}));
    ASSERT_TRUE(store->upsertAsset(assetRow(2, uuid(1))));
    test::RawDatabase raw(file());
    // The trigger is part of the file, so it also acts on the store's connection. RAISE(ABORT)
    // undoes just the failing statement, so bringing the photos back is up to deleteFolder.
    ASSERT_EQ(raw.exec("CREATE TRIGGER keep BEFORE DELETE ON folders BEGIN SELECT RAISE(ABORT, 'kept'); END;"), "");

    auto failed = store->deleteFolder(uuid(1));
    ASSERT_FALSE(failed);
    // The trigger's own text arrives in the error unchanged.
    EXPECT_EQ(failed.error().description(), "VTSyncStoreLite: kept");
    EXPECT_TRUE(*store->folder(uuid(1)));
    EXPECT_EQ(store->assetsInFolder(uuid(1))->size(), 1u);

    ASSERT_TRUE(store->begin());
    ASSERT_TRUE(store->upsertAsset(assetRow(3, uuid(1))));
    // Inside the caller's transaction the failed call may undo only its own part. If it rolled
    // back everything, row 3 would be lost and the commit below would fail.
    EXPECT_FALSE(store->deleteFolder(uuid(1)));
    ASSERT_TRUE(store->commit());  // the caller's own work stays
    EXPECT_EQ(store->assetsInFolder(uuid(1))->size(), 2u);

    ASSERT_EQ(raw.exec("DROP TRIGGER keep;"), "");
    ASSERT_TRUE(store->begin());
    // A successful deletion must not commit the caller's transaction, or the rollback would come
    // too late.
    ASSERT_TRUE(store->deleteFolder(uuid(1)));
    store->rollback();
    EXPECT_TRUE(*store->folder(uuid(1)));  // the caller's rollback undoes it
    // With no transaction open, the deletion takes effect by itself.
    ASSERT_TRUE(store->deleteFolder(uuid(1)));
    EXPECT_FALSE(*store->folder(uuid(1)));
    EXPECT_TRUE(store->assetsInFolder(uuid(1))->empty());
}

TEST(VTSyncStoreLiteThumbTierTests, BitOfEachLongEdge) {
    // Only the four exact sizes have a bit. Sizes in between, such as 768, are not rounded to a
    // neighbour, and they give 0 just as zero and negative edges do.
    const std::pair<int, std::int64_t> cases[] = {{256, 1}, {512, 2}, {1024, 4}, {2048, 8},
                                                  {768, 0}, {1280, 0}, {0, 0},   {-256, 0}};
    for (const auto& [edge, bit] : cases) EXPECT_EQ(VTSyncStoreLite::ThumbTier::bit(edge), bit) << edge;
}

}  // namespace
}  // namespace vt
