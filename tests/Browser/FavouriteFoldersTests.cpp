// SPDX-License-Identifier: GPL-3.0-or-later
#include "FolderModelFixture.h"

#include "Platform/Security/SecurityScopedBookmark.h"

namespace vt::test {
namespace {

using platform::SecurityScopedBookmark;
using platform::UserDefaults;

// Checks how the favourites list is read from and written to user defaults, and how adding,
// inserting and removing entries change it. Tests seed the stored array by hand, call relaunch()
// so that a new FolderManager loads it, then compare the model's paths with what stored() reads
// back. The defaults are shared by the process, so the key is cleared both before and after a
// test. Loading and saving are separate steps: apart from stale bookmarks, the stored list changes
// when the model saves, not when it loads.
class FavouriteFoldersTest : public FolderModelTest {
protected:
    FavouriteFoldersTest() { UserDefaults::standard().remove(FolderManager::userDefaultsKey); }
    ~FavouriteFoldersTest() override { UserDefaults::standard().remove(FolderManager::userDefaultsKey); }

    // A model made after the stored list was written, as at the next launch.
    std::shared_ptr<FolderManager> relaunch() {
        // The old model is let go and its queued main-thread work run first, so that nothing it
        // still had pending can mix with the new model's load.
        model.reset();
        platform::MainQueue::drain();
        model = FolderManager::make(*selection, sortStore, *warmer);
        recordServices();
        return model;
    }

    static std::vector<std::string> paths(const FolderManager& m) {
        std::vector<std::string> out;
        // The cast is there because folders() is called on a const reference; the list is only
        // read.
        for (const auto& folder : const_cast<FolderManager&>(m).folders().get()) out.push_back(folder.url.string());
        return out;
    }

    // Needs a path that exists, since no bookmark can be made for a missing one.
    static Bytes bookmark(const URL& url) { return SecurityScopedBookmark::create(url).value(); }
    // Reads the defaults afresh on each call. A missing key gives an empty array, so a size check
    // fails plainly.
    static ValueArray stored() { return UserDefaults::standard().array(FolderManager::userDefaultsKey).value_or(ValueArray{}); }
};

// Unplugged disks by both volume rules: kept, shown unavailable, with their earlier bookmark.
TEST_F(FavouriteFoldersTest, TheCurrentFormLoadsKeepsUnpluggedDisksAndSavesBack) {
    const URL shots = makeFolder("Shots");
    const URL loose = makeFolder("Loose");
    // Neither path exists. They stand under /Volumes and /mnt, the two places where a missing
    // folder counts as an unplugged disk; "Deleted" below lies in the test folder, so its absence
    // means it is really gone.
    const std::string gone = "/Volumes/VantrelGone/Shoot";
    const std::string goneLinux = "/mnt/VantrelGone/Shoot";
    // Not a bookmark that could be resolved, just three bytes that can be recognised again after
    // the save.
    const Bytes oldBookmark{'o', 'l', 'd'};
    UserDefaults::standard().set(
        FolderManager::userDefaultsKey,
        Value(ValueArray{Value(ValueMap{{"path", Value(shots.string())}, {"bookmark", Value(bookmark(shots))}}),
                         Value(ValueMap{{"path", Value(loose.string())}}),
                         Value(ValueMap{{"path", Value(gone)}, {"bookmark", Value(oldBookmark)}}),
                         Value(ValueMap{{"path", Value(goneLinux)}}),
                         Value(ValueMap{{"path", Value((dir / "Deleted").string())}})}));
    relaunch();

    // Five records give four favourites: "Deleted" is dropped and the others keep their stored
    // order.
    EXPECT_EQ(paths(*model), (std::vector<std::string>{shots.string(), loose.string(), gone, goneLinux}));
    const auto& folders = model->folders().get();
    EXPECT_TRUE(folders[0].isAvailable);
    EXPECT_FALSE(folders[0].isPhoto);
    // Indexes 2 and 3 are the /Volumes and /mnt entries.
    for (int i : {2, 3}) {
        EXPECT_FALSE(folders[i].isAvailable) << folders[i].url;
        EXPECT_FALSE(folders[i].isPhoto);
    }
    // Nothing was stale: the deleted favourite is still stored until the next save.
    EXPECT_EQ(stored().size(), 5u);

    // The save writes the list in memory, so the stored array shrinks from five records to four.
    model->saveMappedFolders();
    const auto records = stored();
    ASSERT_EQ(records.size(), 4u);
    EXPECT_TRUE(records[1]["bookmark"].isBytes());  // made anew for a path that exists
    EXPECT_EQ(*records[2]["path"].asString(), gone);
    EXPECT_EQ(*records[2]["bookmark"].asBytes(), oldBookmark);  // could not be made again
    EXPECT_TRUE(records[3]["bookmark"].isNull());               // kept by path alone

    // And once more across a restart: an unplugged disk is never dropped.
    relaunch();
    EXPECT_EQ(paths(*model), (std::vector<std::string>{shots.string(), loose.string(), gone, goneLinux}));
}

TEST_F(FavouriteFoldersTest, TheLegacyFormLoadsAndStaysUntilTheNextSave) {
    const URL shots = makeFolder("Shots");
    // An older record that names its path in plain JSON. The path can therefore still be read
    // while the disk is away.
    const std::string legacyGone =
        R"({"type":"vantrel.bookmark","path":"/Volumes/VantrelGone/Old","device":1,"inode":1})";
    // The legacy array holds bare bytes instead of path and bookmark maps. Its last entry, a
    // single byte, names no folder and is skipped.
    const ValueArray legacy{Value(bookmark(shots)), Value(Bytes(legacyGone.begin(), legacyGone.end())),
                            Value(Bytes{'x'})};
    UserDefaults::standard().set(FolderManager::userDefaultsKey, Value(legacy));
    relaunch();

    EXPECT_EQ(paths(*model), (std::vector<std::string>{shots.string(), "/Volumes/VantrelGone/Old"}));
    // Loading must not convert the list; the three old entries stay as they were until the
    // explicit save writes two maps.
    EXPECT_EQ(stored(), legacy);
    model->saveMappedFolders();
    ASSERT_EQ(stored().size(), 2u);
    EXPECT_EQ(*stored()[0]["path"].asString(), shots.string());
}

TEST_F(FavouriteFoldersTest, AStaleBookmarkIsSavedAfreshAtLoad) {
    const URL shots = makeFolder("Shots");
    const Bytes old = bookmark(shots);
    // Made while the original still exists, so the two folders cannot share an inode. Removing the
    // original first could let the file system hand out the same number again, and the bookmark
    // might then not look stale.
    makeFolder("Replacement");
    std::filesystem::remove_all(shots);
    std::filesystem::rename(dir / "Replacement", shots);  // the same path, another item
    UserDefaults::standard().set(FolderManager::userDefaultsKey,
                                 Value(ValueArray{Value(ValueMap{{"path", Value(shots.string())}, {"bookmark", Value(old)}})}));
    relaunch();
    ASSERT_EQ(paths(*model), std::vector<std::string>{shots.string()});
    // No save was asked for here: the load itself replaced the bookmark.
    EXPECT_NE(*stored()[0]["bookmark"].asBytes(), old);
}

TEST_F(FavouriteFoldersTest, AddingInsertingAndRemovingFollowTheirIdentityTests) {
    const URL a = makeFolder("A");
    const URL b = makeFolder("B");
    const URL c = makeFolder("C", {"one.jpg"});

    model->addMappedFolder(a);
    platform::MainQueue::drain();
    EXPECT_EQ(model->currentDirectory().get(), a);  // nothing was open: the favourite opens
    // Taken after the first add, so that the repeated add can be shown to cause no further preview
    // refresh.
    const auto previews = callsTo("refreshFavoritePreview").size();
    model->addMappedFolder(a);
    EXPECT_EQ(model->folders().get().size(), 1u);
    EXPECT_EQ(callsTo("refreshFavoritePreview").size(), previews);

    // Indexes out of range are clamped: -3 puts B at the front, and 99 below puts the photo at the
    // end.
    model->insertMappedFolder(b, -3);
    // The model holds one access to the folder while it is a favourite; removing B further down
    // must bring the count back to 0.
    EXPECT_EQ(SecurityScopedBookmark::accessCount(b), 1);
    model->insertMappedFolder(c / "one.jpg", 99);
    EXPECT_EQ(paths(*model), (std::vector<std::string>{b.string(), a.string(), (c / "one.jpg").string()}));
    EXPECT_TRUE(model->folders().get()[2].isPhoto);
    EXPECT_EQ(model->currentDirectory().get(), a);  // an open folder stays open
    EXPECT_EQ(stored().size(), 3u);

    // The same place by another URL is a second favourite; removal by place takes the first.
    const URL aAgain = dir / "B" / ".." / "A";
    model->addMappedFolder(aAgain);
    EXPECT_EQ(model->folders().get().size(), 4u);
    EXPECT_TRUE(model->isMappedFolder(aAgain));
    // Both A and B/../A match by place. The first entry, A, goes, and the one spelled with ".."
    // stays last.
    EXPECT_TRUE(model->removeMappedFolderAtURL(aAgain));
    EXPECT_EQ(paths(*model), (std::vector<std::string>{b.string(), (c / "one.jpg").string(), aAgain.string()}));
    model->removeMappedFolder(model->folders().get().back());
    // The last entry for this place has just been removed, so nothing matches.
    EXPECT_FALSE(model->removeMappedFolderAtURL(a));
    EXPECT_TRUE(model->removeMappedFolderAtURL(b));
    EXPECT_EQ(SecurityScopedBookmark::accessCount(b), 0);
    // The list is now B and the photo. Adding the open folder A makes three, and the second
    // attempt is refused because A is already there.
    model->insertMappedFolder(b, 0);
    EXPECT_TRUE(model->addCurrentDirectoryToFavorites());
    EXPECT_FALSE(model->addCurrentDirectoryToFavorites());
    EXPECT_EQ(stored().size(), 3u);
    EXPECT_EQ(model->mappedFolderURLs().size(), 3u);
}

}  // namespace
}  // namespace vt::test
