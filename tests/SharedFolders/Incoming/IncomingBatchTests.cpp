// SPDX-License-Identifier: GPL-3.0-or-later
#include "IncomingTestDevice.h"

#include "Platform/Files/FileUtil.h"
#include "SharedFolders/Catalog/FolderNote.h"
#include "Sync/Store/SyncStore.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vt::test {
namespace {

namespace fs = std::filesystem;

// Feeds batches of folder and photo records to a simulated device and checks where the copies land
// on disk, what the catalogue says, what the sidebar was asked to do and what was logged. Each
// test builds its device in a fresh temporary directory, describes folders and photos as specs,
// turns them into records of a zone and passes them to deliver, one call per batch. State carries
// over between the deliveries of a test, so their order is part of the scenario. The summary lines
// give exact counts for each batch that was applied.
class IncomingBatchTests : public ::testing::Test {
protected:
    // Declaration order matters: images is built from home and thumb from images, and members are
    // initialised from top to bottom. On destruction home goes last.
    TempDir home;
    fs::path images = home / "images";
    fs::path thumb = heicOfSize(images, 320, 240);

    // Comparing this whole list with an expected one checks the number of applied batches, their
    // order and their counts at once.
    static std::vector<std::string> summaries(SharedFoldersTestDevice& device) {
        return device.loggedStartingWith("🤝 Shared: batch applied — ");
    }
    static std::size_t count(const std::vector<std::string>& lines, const std::string& line) {
        return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }
};

TEST_F(IncomingBatchTests, ASubfolderThatArrivesFirstMovesUnderItsTreeTopWithItsPreview) {
    IncomingTestDevice device(home.path());
    FolderSpec top = FolderSpec::named("Trip", "/Trip");
    FolderSpec day = FolderSpec::named("Day 1", "/Trip/Day 1");
    // The zone is derived from the top folder's ID and also carries the subfolder's record, so the
    // subfolder can arrive in a zone whose top this device has not seen.
    const cloud::ZoneID zone = sharedZone(top.id);
    AssetSpec photo = AssetSpec::in(day.id).thumb(512, thumb);

    // With no top known yet, the subfolder is placed directly below the shared root and its photo
    // is written there, instead of being held back.
    device.deliver({folderRecord(day, zone), assetRecord(photo, zone)});
    const fs::path shared = device.roots().shared();
    EXPECT_TRUE(fs::exists(shared / "Day 1" / "IMG_0042.heic"));

    device.deliver({folderRecord(top, zone)});
    const auto placed = device.entry(day.id);
    // The assertion ends the test here when there is no entry, before the lines below dereference
    // it.
    ASSERT_TRUE(placed);
    EXPECT_EQ(placed->directoryName, "Trip/Day 1");
    EXPECT_TRUE(fs::exists(shared / "Trip" / "Day 1" / "IMG_0042.heic"));
    EXPECT_EQ(device.preview(day.id, photo.id), shared / "Trip" / "Day 1" / "IMG_0042.heic");
    // The old directory has to be gone, which tells a move from a second copy.
    EXPECT_FALSE(fs::exists(shared / "Day 1"));
    // The note inside the directory names its folder by ID and has to be found at the new place as
    // well.
    EXPECT_EQ(FolderNote::folderIDIn(shared / "Trip" / "Day 1"), day.id);
    EXPECT_EQ(device.loggedStartingWith("🤝 Shared: “Day 1” put in the tree → ").size(), 1u);
    // The sidebar is told the old and the new path in one call. A plain find is enough, as the
    // position of that call among the others does not matter here.
    EXPECT_NE(std::find(device.sidebar->calls.begin(), device.sidebar->calls.end(), "follow Shared/Day 1 → Trip/Day 1"),
              device.sidebar->calls.end());
    // The second batch reports 0 files written: moving an existing preview along with its
    // directory does not count as a write.
    EXPECT_EQ(summaries(device), (std::vector<std::string>{
                                     "🤝 Shared: batch applied — 1 folders, 1 photos, 0 proxies → 1 files written",
                                     "🤝 Shared: batch applied — 1 folders, 0 photos, 0 proxies → 0 files written"}));
    EXPECT_EQ(device.loggedStartingWith("🤝 Shared: new folder “Trip” from _owner (name not known yet) → ").size(), 1u);
}

TEST_F(IncomingBatchTests, FoldersWhoseNamesSanitiseAlikeKeepCopiesOfTheirOwn) {
    IncomingTestDevice device(home.path());
    FolderSpec top = FolderSpec::named("Trip", "/Trip");
    // The colon and the question mark both turn into a hyphen, so "Day:1" and "Day?1" each ask for
    // the directory "Day-1" under the same parent.
    FolderSpec colon = FolderSpec::named("Day:1", "/Trip/Day:1");
    FolderSpec question = FolderSpec::named("Day?1", "/Trip/Day?1");
    const cloud::ZoneID zone = sharedZone(top.id);
    AssetSpec a = AssetSpec::in(colon.id, "A.HEIC").thumb(512, thumb);
    AssetSpec b = AssetSpec::in(question.id, "B.HEIC").thumb(512, thumb);

    // Subfolders first, their top later (the move that used to clear the target) …
    device.deliver({folderRecord(colon, zone), folderRecord(question, zone), assetRecord(a, zone), assetRecord(b, zone)});
    device.deliver({folderRecord(top, zone)});
    // … and a second tree whose folders all come in one delivery.
    FolderSpec top2 = FolderSpec::named("Walk", "/Walk");
    FolderSpec colon2 = FolderSpec::named("Day:1", "/Walk/Day:1");
    FolderSpec question2 = FolderSpec::named("Day?1", "/Walk/Day?1");
    const cloud::ZoneID zone2 = sharedZone(top2.id);
    AssetSpec c = AssetSpec::in(colon2.id, "C.HEIC").thumb(512, thumb);
    AssetSpec d = AssetSpec::in(question2.id, "D.HEIC").thumb(512, thumb);
    // Both children stand before their top in this list, and in the opposite order to the first
    // tree, so the placement may not rest on the order of the records.
    device.deliver({folderRecord(question2, zone2), folderRecord(colon2, zone2), folderRecord(top2, zone2),
                    assetRecord(c, zone2), assetRecord(d, zone2)});
    // Later deliveries leave the placed folders where they are.
    device.deliver({folderRecord(top, zone), folderRecord(colon, zone), folderRecord(question, zone)});

    // A note holds one folder ID. If two folders ended up in one directory, the note check would
    // fail for one of them even though both previews might exist.
    for (const auto& [folder, photo] : {std::pair{colon.id, a.id}, {question.id, b.id}, {colon2.id, c.id}, {question2.id, d.id}}) {
        const auto entry = device.entry(folder);
        ASSERT_TRUE(entry);
        const fs::path directory = entry->localDirectory(device.roots());
        EXPECT_TRUE(fs::exists(device.preview(folder, photo))) << directory;
        EXPECT_EQ(FolderNote::folderIDIn(directory), folder) << directory;
    }
    // The names have to differ within each tree, since the whole relative path is compared.
    EXPECT_NE(device.entry(colon.id)->directoryName, device.entry(question.id)->directoryName);
    EXPECT_NE(device.entry(colon2.id)->directoryName, device.entry(question2.id)->directoryName);
    // rfind with position 0 tests for a prefix: it gives 0 when the name begins with "Trip/Day-1"
    // and npos otherwise. Whatever is appended to tell the two folders apart is left open.
    EXPECT_EQ(device.entry(question.id)->directoryName.rfind("Trip/Day-1", 0), 0u);
    EXPECT_EQ(device.entry(question2.id)->directoryName.rfind("Walk/Day-1", 0), 0u);
}

TEST_F(IncomingBatchTests, DeviceFoldersGetTheirDeviceDirectoryAndTree) {
    // The store gives this device an identity to compare with the one named in the records.
    // Without a store, a named device would count as this one and its folders would not be taken
    // for another computer's.
    auto store = std::make_shared<SyncStore>(home / "sync");
    IncomingTestDevice device(home.path(), std::make_shared<RecordingSidebar>(),
                              [store](SharedFolderContext& context) { context.store = store; });
    const std::string otherMac = "DDDDDDDD-1111-4111-8111-111111111111";
    // The name "Studio" is passed for the top folder, and the subfolder's entry is checked against
    // the same name below.
    FolderSpec top = FolderSpec::named("Trip", "/Trip").onDevice(otherMac, "/Users/b/Trip", "Studio");
    FolderSpec day = FolderSpec::named("Day 2", "/Trip/Day 2").onDevice(otherMac, "/Users/b/Trip/Day 2");
    AssetSpec photo = AssetSpec::in(day.id).thumb(512, thumb).onDevice(otherMac, "/Users/b");
    // Records in any order: folders are applied (parents first) before the photos.
    device.deliver({assetRecord(photo, libraryZone()), folderRecord(day, libraryZone()), folderRecord(top, libraryZone())});

    const fs::path studio = device.roots().devices() / "Studio";
    const auto topEntry = device.entry(top.id);
    const auto dayEntry = device.entry(day.id);
    ASSERT_TRUE(topEntry && dayEntry);
    EXPECT_EQ(topEntry->localDirectory(device.roots()), studio / "Trip");
    EXPECT_EQ(dayEntry->localDirectory(device.roots()), studio / "Trip" / "Day 2");
    // The folder belongs to the user, so editing is allowed and known without a share's
    // permission, and there is no other owner to display.
    EXPECT_TRUE(dayEntry->canEdit && dayEntry->permissionKnown);
    EXPECT_FALSE(dayEntry->ownerDisplayName);
    EXPECT_EQ(dayEntry->deviceName, "Studio");
    EXPECT_TRUE(fs::exists(studio / "Trip" / "Day 2" / "IMG_0042.heic"));
    EXPECT_EQ(device.loggedStartingWith("📱 From device: new folder “Trip” → ").size(), 1u);

    // A folder of a tree whose top already lives in its device directory goes straight there.
    FolderSpec later = FolderSpec::named("Day 3", "/Trip/Day 3").onDevice(otherMac, "/Users/b/Trip/Day 3");
    AssetSpec laterPhoto = AssetSpec::in(later.id).thumb(512, thumb).onDevice(otherMac, "/Users/b");
    device.deliver({folderRecord(later, libraryZone()), assetRecord(laterPhoto, libraryZone())});
    EXPECT_EQ(device.entry(later.id)->localDirectory(device.roots()), studio / "Trip" / "Day 3");
    EXPECT_EQ(device.preview(later.id, laterPhoto.id), studio / "Trip" / "Day 3" / "IMG_0042.heic");
    EXPECT_TRUE(fs::exists(studio / "Trip" / "Day 3" / "IMG_0042.heic"));
    EXPECT_FALSE(fs::exists(device.roots().devices() / "Day 3"));
    // The device root is pinned once, and the tree's top too.
    EXPECT_EQ(std::count(device.sidebar->calls.begin(), device.sidebar->calls.end(), "add Studio"), 1);
    EXPECT_EQ(std::count(device.sidebar->calls.begin(), device.sidebar->calls.end(), "add From My Devices"), 1);
}

TEST_F(IncomingBatchTests, APhotoBeforeItsFolderWaitsInStagingAndIsWrittenOnRedelivery) {
    IncomingTestDevice device(home.path());
    // A declared count of -1 stands for no count, and the entry is expected to hold an empty value
    // rather than -1.
    FolderSpec folder = FolderSpec::named("Party", "/Party").declaring(-1);
    const cloud::ZoneID zone = sharedZone(folder.id);
    AssetSpec photo = AssetSpec::in(folder.id).thumb(256, thumb);
    // This photo has neither a thumbnail in its record nor earlier bytes in staging, so there is
    // nothing to write a preview from.
    AssetSpec bare = AssetSpec::in(folder.id, "IMG_0043.HEIC");

    device.deliver({assetRecord(photo, zone)});
    EXPECT_EQ(device.loggedStartingWith("🤝 Shared: IMG_0042.HEIC arrives before its folder — waiting for it").size(), 1u);
    // Staged bytes are found by photo ID and zone owner. The last argument chooses the slot: false
    // for a thumbnail, true for a proxy.
    EXPECT_TRUE(fs::exists(device.service->stagingURL(photo.id, zone.ownerName, false)));
    // While no folder is known and no preview exists, nothing is put in the sidebar.
    EXPECT_TRUE(device.sidebar->calls.empty());

    AssetSpec again = photo;
    // The second record brings no bytes, so the preview can come from nowhere but the staged file,
    // which is expected to be gone afterwards.
    again.thumbs.clear();
    device.deliver({folderRecord(folder, zone), assetRecord(again, zone, "tag-2")});
    EXPECT_TRUE(fs::exists(device.preview(folder.id, photo.id)));
    EXPECT_FALSE(fs::exists(device.service->stagingURL(photo.id, zone.ownerName, false)));
    EXPECT_EQ(device.asset(folder.id, photo.id)->changeTag, "tag-2");
    // The source follows the bytes that were used, a staged thumbnail, although the record applied
    // here carried none.
    EXPECT_EQ(device.asset(folder.id, photo.id)->localSource, "thumb");
    EXPECT_FALSE(device.entry(folder.id)->declaredPhotoCount);

    device.deliver({assetRecord(bare, zone)});
    // An empty delivery leaves no summary line: four deliveries are made in this test and three
    // lines are expected.
    device.deliver({});

    const auto lines = summaries(device);
    // The first and third batches both write nothing, but for different reasons. The first photo
    // has bytes and no folder, the last has a folder and no bytes, and just the latter is counted
    // as "without bytes".
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "🤝 Shared: batch applied — 0 folders, 1 photos, 0 proxies → 0 files written",
                         "🤝 Shared: batch applied — 1 folders, 1 photos, 0 proxies → 1 files written",
                         "🤝 Shared: batch applied — 0 folders, 1 photos, 0 proxies → 0 files written, 1 without bytes "
                         "(waiting for their record)"}));
    // The tree was surfaced once, by the pass after which it held a preview.
    EXPECT_EQ(device.sidebar->calls, (std::vector<std::string>{"add Shared", "clearCatalogFilter", "navigateTo Party"}));
}

TEST_F(IncomingBatchTests, AnExistingEntryTakesTheRecordsValuesButKeepsItsOwnerName) {
    IncomingTestDevice device(home.path());
    FolderSpec folder = FolderSpec::named("Party", "/Party").declaring(12);
    const cloud::ZoneID zone = sharedZone(folder.id);
    // Owner names are kept by zone name in the catalogue, so it is loaded before the map is set.
    // This has to happen before the first delivery, because a new entry takes its owner name from
    // there.
    device.onWork([&](SharedFolderParticipantService& s) {
        s.loadCatalog();
        s.catalog().ownerNames = std::map<std::string, std::string>{{zone.zoneName, "Anna"}};
    });
    device.deliver({folderRecord(folder, zone)});
    EXPECT_EQ(device.entry(folder.id)->ownerDisplayName, "Anna");
    EXPECT_EQ(device.entry(folder.id)->declaredPhotoCount, 12);
    EXPECT_FALSE(device.entry(folder.id)->canEdit);

    // The map was filled above, so it can be dereferenced. Changing it now shows that an existing
    // entry keeps the owner name it already has.
    device.onWork([&](SharedFolderParticipantService& s) { (*s.catalog().ownerNames)[zone.zoneName] = "Someone else"; });
    folder.displayName = "Party 2024";
    // A record without a count does not erase the known one: 12 has to survive.
    folder.photoCount = -1;
    device.deliver({folderRecord(folder, zone)});
    const auto entry = device.entry(folder.id);
    EXPECT_EQ(entry->displayName, "Party 2024");
    EXPECT_EQ(entry->ownerDisplayName, "Anna");
    EXPECT_EQ(entry->declaredPhotoCount, 12);
    // The new display name does not rename the directory, so local paths stay valid.
    EXPECT_EQ(entry->directoryName, "Party");
    // The prefix matches any folder name, so one line means that the second delivery updated the
    // entry instead of creating another.
    EXPECT_EQ(device.loggedStartingWith("🤝 Shared: new folder").size(), 1u);
}

// The owner's program names the computer a shared folder lives on; that computer is the
// owner's, not one of this user's devices: the folder stays a shared copy, where it was.
TEST_F(IncomingBatchTests, AnotherOwnersFolderNamingItsComputerStaysASharedCopy) {
    IncomingTestDevice device(home.path());
    const std::string annasMac = "AAAAAAAA-1111-4111-8111-111111111111";
    FolderSpec accepted = FolderSpec::named("Party", "/Party");
    const cloud::ZoneID zone = sharedZone(accepted.id);
    AssetSpec photo = AssetSpec::in(accepted.id).thumb(256, thumb);
    device.deliver({folderRecord(accepted, zone), assetRecord(photo, zone)});
    const fs::path preview = device.preview(accepted.id, photo.id);
    ASSERT_TRUE(fs::exists(preview));

    // Her program publishes the folder again, with her computer's name; and a folder that
    // arrives with it from the start.
    FolderSpec republished = accepted;
    // onDevice changes the spec in place. The copy keeps the ID of the accepted folder, so its
    // record reads as an update of that folder.
    republished.onDevice(annasMac, "/Users/anna/Party", "Anna's Mac");
    FolderSpec fresh = FolderSpec::named("Beach", "/Beach").onDevice(annasMac, "/Users/anna/Beach", "Anna's Mac");
    // The second folder is the top of a tree of its own and therefore comes in its own zone, while
    // the republished one stays in the first zone.
    device.deliver({folderRecord(republished, zone), folderRecord(fresh, sharedZone(fresh.id))});

    for (const auto& [folder, name] : {std::pair{accepted.id, "Party"}, std::pair{fresh.id, "Beach"}}) {
        const auto entry = device.entry(folder);
        ASSERT_TRUE(entry) << name;
        EXPECT_FALSE(entry->isFromDevice()) << name;
        EXPECT_FALSE(entry->canEdit) << name << ": the share's permission decides, not a device of this user";
        EXPECT_EQ(entry->localDirectory(device.roots()), device.roots().shared() / name);
    }
    // This path was taken before the folder was published again; finding it unchanged shows that
    // the copy was not moved.
    EXPECT_EQ(device.preview(accepted.id, photo.id), preview);
    EXPECT_TRUE(fs::exists(preview));
    EXPECT_TRUE(device.loggedStartingWith("📱 From device").empty());
    // The device root must not even have been created.
    EXPECT_FALSE(fs::exists(device.roots().devices()));
}

}  // namespace
}  // namespace vt::test
