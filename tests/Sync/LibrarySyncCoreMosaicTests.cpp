// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibrarySyncCoreFixture.h"

#include "Cache/FavoritePreviews/FavoritePreviewIndex.h"
#include "Cache/FavoritePreviews/FavoriteThumbnailStore.h"

namespace vt::test {
namespace {

namespace fs = std::filesystem;

// Checks how a folder's favourite preview becomes the mosaic image sent with the folder's record.
// Each test writes preview files where the core looks for them, asks for a mosaic and moves the
// test clock past the two-second wait. It then looks at the log, the copied file, the staged
// record and the folder outbox. The pump is paused, so queued folders stay in the outbox to be
// checked. A mosaic is staged just for a folder that has a row in the store and a preview on disk.
class LibrarySyncMosaicTest : public LibrarySyncCoreTest {
protected:
    void SetUp() override {
        LibrarySyncCoreTest::SetUp();
        paused = true;
    }
    // A path without extension, to which the image adds .png and the index .json. The directory is
    // the one makeCore gives the core, so both sides agree on the place.
    fs::path previewBase(const fs::path& folder) {
        return FavoriteThumbnailStore::previewFileURL(folder, base / "FavoritePreviews");
    }
    // What the favourite store leaves after it composed a folder's preview.
    void writePreview(const fs::path& folder, const std::string& png, std::optional<std::pair<int, int>> index) {
        writeFile(previewBase(folder).string() + ".png", png);
        if (index)
            writeFile(previewBase(folder).string() + ".json",
                      encodeFavoritePreviewIndex(folder.string(), index->first, index->second));
    }
    // Named by folder ID and not by path, which keeps folders with the same name apart.
    fs::path mosaicOf(const FolderRow& folder) { return core->folderMosaicDirectory() / (folder.folderID.string() + ".png"); }
    std::size_t mosaicLines() { return logged("queued with its VTFolder"); }
};

TEST_F(LibrarySyncMosaicTest, ABurstOfPreviewWritesSendsOneMosaicWithThePreviewsCounts) {
    const auto trip = addFolder(base / "Trip");
    // A mosaic from an earlier round is already there and has to be replaced.
    writeFile(mosaicOf(trip), "older mosaic");
    writePreview(trip.macPath, "first", std::pair{12, 3400});
    core->scheduleFolderMosaic(trip.macPath);
    clock.advance(1.0);
    writePreview(trip.macPath, "latest", std::pair{13, 3500});
    core->scheduleFolderMosaic(trip.macPath);
    clock.advance(1.5);
    // The notification's route restarts the same wait as a direct call. The requests come at 0,
    // 1.0 and 2.5 seconds, so the mosaic is due at 4.5: nothing at 4.4, one line at 4.5.
    core->folderPreviewPersisted({{"path", Value(trip.macPath)}});
    clock.advance(1.9);
    EXPECT_EQ(mosaicLines(), 0u);

    clock.advance(0.1);
    EXPECT_EQ(lines(), std::vector<std::string>{"☁️ Sync: mosaic of «Trip» queued with its VTFolder"});
    // The preview is read when the wait ends, not when it was asked for, so the file and the
    // counts below come from the last write.
    EXPECT_EQ(readFile(mosaicOf(trip)), "latest");
    const auto record = staging->folder(trip.folderID);
    ASSERT_TRUE(record);
    ASSERT_TRUE(record->thumbnail);
    EXPECT_EQ(record->thumbnail->fileURL(), mosaicOf(trip));
    EXPECT_EQ(record->photoCount, 13);
    EXPECT_EQ(record->totalBytes, 3500);
    EXPECT_EQ(record->displayName, "Trip");
    EXPECT_EQ(record->deviceName, "Studio");
    EXPECT_EQ(core->snapshot().folderOutbox, std::vector<UUID>{trip.folderID});
    EXPECT_EQ(reports().size(), 1u);  // pumped once
}

TEST_F(LibrarySyncMosaicTest, OnlyAnEnrolledFolderWithAPreviewGetsAMosaic) {
    const auto trip = addFolder(base / "Trip");
    // Never browsed: not in the store.
    writePreview(base / "Elsewhere", "png", std::pair{1, 1});
    core->scheduleFolderMosaic((base / "Elsewhere").string());
    // Enrolled, but no preview was written yet.
    core->scheduleFolderMosaic(trip.macPath);
    // Not a path at all.
    core->folderPreviewPersisted({{"path", Value(std::int64_t(3))}});
    clock.advance(2.0);
    EXPECT_TRUE(lines().empty());
    // The mosaics' directory is made when there is something to put in it, so three refused
    // requests leave no trace on disk.
    EXPECT_FALSE(fs::exists(core->folderMosaicDirectory()));
    EXPECT_TRUE(core->snapshot().folderOutbox.empty());
}

TEST_F(LibrarySyncMosaicTest, APreviewWithoutIndexTravelsWithoutCountsAndATrailingSlashMatches) {
    const auto trip = addFolder(base / "Trip");
    writePreview(trip.macPath, "png", std::nullopt);
    // The stored path has no trailing slash, yet the request must still find its row.
    core->scheduleFolderMosaic(trip.macPath + "/");
    clock.advance(2.0);
    EXPECT_EQ(lines(), std::vector<std::string>{"☁️ Sync: mosaic of «Trip» queued with its VTFolder"});
    const auto record = staging->folder(trip.folderID);
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->thumbnail);
    // Without the .json index the counts are unknown. The record then holds -1, while the image
    // still travels.
    EXPECT_EQ(record->photoCount, -1);
    EXPECT_EQ(record->totalBytes, -1);
}

TEST_F(LibrarySyncMosaicTest, SyncOffStopsNewMosaicsButNotOneAlreadyWaiting) {
    const auto trip = addFolder(base / "Trip");
    const auto home = addFolder(base / "Home");
    writePreview(trip.macPath, "png", std::pair{1, 2});
    writePreview(home.macPath, "png", std::pair{1, 2});
    core->scheduleFolderMosaic(trip.macPath);
    // Lets the core take in the request for Trip while sync is still on. Without this, the switch
    // below could come first and stop that mosaic too.
    drainCore();
    enabled = false;
    core->scheduleFolderMosaic(home.macPath);
    // Long enough for both folders, so Home's missing mosaic comes from the refused request and
    // not from a wait still running.
    clock.advance(2.0);
    EXPECT_EQ(mosaicLines(), 1u);
    EXPECT_TRUE(fs::exists(mosaicOf(trip)));
    EXPECT_FALSE(fs::exists(mosaicOf(home)));
}

TEST_F(LibrarySyncMosaicTest, AMosaicThatCannotBePutAsideIsLoggedAndNotStaged) {
    const auto trip = addFolder(base / "Trip");
    writePreview(trip.macPath, "png", std::pair{1, 2});
    // A file where the mosaics' folder should be.
    writeFile(core->folderMosaicDirectory(), "in the way");
    // Calls the staging step directly on the work queue, without the wait that
    // scheduleFolderMosaic adds.
    onWork([&] { core->stageFolderMosaic(trip.macPath); });
    // Matches the fixed start of the line; the reason after the dash is left unchecked.
    EXPECT_EQ(logged("☁️ Sync: mosaic of Trip not set aside — "), 1u);
    // A failed copy must leave neither a staged record nor a queued folder, or a record would go
    // out pointing to a mosaic that does not exist.
    EXPECT_FALSE(staging->folder(trip.folderID));
    EXPECT_TRUE(core->snapshot().folderOutbox.empty());
}

}  // namespace
}  // namespace vt::test
