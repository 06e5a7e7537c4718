// SPDX-License-Identifier: GPL-3.0-or-later
#include "FolderModelFixture.h"

#include "Platform/Security/SecurityScopedBookmark.h"
#include "Platform/Volumes/MountTable.h"

namespace vt::test {
namespace {

using platform::MountTable;
using platform::SecurityScopedBookmark;
using platform::UserDefaults;

// Checks how the folder model follows disks that come and go. Each test prepares favourites or an
// open folder, replaces some of the model's service hooks where it needs to, and posts a mount or
// unmount notification carrying a path. It then looks at the resulting favourites, directory,
// listing or bookmark access count. Favourites are held both in the model and in the standard user
// defaults, so a test may have to check or fill either one.
class VolumeTest : public FolderModelTest {
protected:
    // The defaults outlive a single test, so a list left by an earlier one is dropped here, and
    // the destructor drops this test's own.
    VolumeTest() { UserDefaults::standard().remove(FolderManager::userDefaultsKey); }
    ~VolumeTest() override { UserDefaults::standard().remove(FolderManager::userDefaultsKey); }

    void post(const char* name, const std::string& path) {
        platform::NotificationCenter::defaultCenter().post(name, nullptr, {{"path", Value(path)}});
        // Work that the observers queue on the main queue has to run before the caller's checks,
        // or they would see the old state.
        platform::MainQueue::drain();
    }

    // Sets the list in the model and then saves it, so both copies agree before a disk event. Each
    // entry gets a random id, which lets a test tell a replaced entry from an untouched one.
    void useFavourites(const std::vector<URL>& urls) {
        std::vector<MappedFolder> list;
        for (const auto& url : urls) list.push_back(MappedFolder{UUID::random(), url, false, true});
        model->folders().set(std::move(list));
        model->saveMappedFolders();
    }
};

TEST_F(VolumeTest, ADiskBackAtAnotherPathTakesItsFavouritesAndTheOpenFolderAlong) {
    // "/Volumes/Archive 10/Other" starts with the same characters as the old mount path but does
    // not lie below it. Matching must respect whole path components, or this entry would be
    // rewritten as well.
    useFavourites({"/Volumes/Archive/Shoot", "/Volumes/Archive", "/Volumes/Archive 10/Other", "/srv/photos"});
    const auto before = model->folders().get();
    model->currentDirectory().set(URL("/Volumes/Archive/Shoot/Day 1"));
    std::vector<std::string> told;
    // The hook answers with the path where the disk was mounted before; the model replaces that
    // prefix with the new mount path.
    model->services().volumeDidReappear = [&](const std::string& mountPath) -> std::optional<std::string> {
        told.push_back(mountPath);
        return std::string("/Volumes/Archive");
    };
    // The completion closure is dropped without being called, so the checks below hold without any
    // reconcile having finished.
    model->services().scheduleReconcile = [&](const std::string& mountPath, std::function<void()>) {
        told.push_back("reconcile " + mountPath);
    };

    post(MountTable::didMountNotification, "/Volumes/Archive 1");

    EXPECT_EQ(told, (std::vector<std::string>{"/Volumes/Archive 1", "reconcile /Volumes/Archive 1"}));
    const auto& after = model->folders().get();
    ASSERT_EQ(after.size(), 4u);
    const std::vector<URL> expected{"/Volumes/Archive 1/Shoot", "/Volumes/Archive 1", "/Volumes/Archive 10/Other",
                                    "/srv/photos"};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(after[i].url, expected[i]);
        EXPECT_EQ(after[i].id == before[i].id, i >= 2) << i;  // moved entries are new entries
    }
    EXPECT_EQ(model->currentDirectory().get(), URL("/Volumes/Archive 1/Shoot/Day 1"));
    // The new paths must reach the defaults too, otherwise the next load would bring back the old
    // mount point.
    const auto stored = UserDefaults::standard().array(FolderManager::userDefaultsKey).value();
    EXPECT_EQ(*stored[0]["path"].asString(), "/Volumes/Archive 1/Shoot");
}

TEST_F(VolumeTest, UnpluggingTheOpenFoldersDiskShowsItFromTheShadow) {
    const URL disk = makeFolder("Disk");
    const URL folder = makeFolder("Disk/Shoot", {"a.jpg"});
    open(folder);
    // A sibling of the disk, not a parent of the open folder, so its unmount must leave the
    // listing alone.
    const URL other = makeFolder("Other");
    post(MountTable::didUnmountNotification, other.string());
    EXPECT_TRUE(model->currentDirectoryIsAvailable().get());
    EXPECT_EQ(model->currentItems().get().size(), 1u);

    const Date when{};
    // Offers two folders and three files, out of name order, for the open folder only. The listing
    // therefore grows from the one real file to 5 items, which shows that it came from here and
    // not from the disk.
    model->services().shadowListing = [&](const URL& shown) -> std::optional<FolderServices::OfflineListing> {
        if (shown != folder) return std::nullopt;
        return FolderServices::OfflineListing{
            {folder / "z", folder / "y"},
            {{folder / "c.jpg", when, false}, {folder / "a.jpg", when, true}, {folder / "b.jpg", when, false}}};
    };
    post(MountTable::didUnmountNotification, disk.string());
    EXPECT_EQ(model->currentDirectory().get(), folder);
    EXPECT_FALSE(model->currentDirectoryIsAvailable().get());
    EXPECT_FALSE(model->isMonitoringDirectory());
    EXPECT_EQ(model->currentItems().get().size(), 5u);
    EXPECT_EQ(model->scanTally().get(), (FolderManager::ScanTally{3, 2, 1, 0}));

    // With no hook set there is nothing to show, so the same notification must empty both lists
    // instead of leaving the earlier shadow entries.
    model->services().shadowListing = {};
    post(MountTable::didUnmountNotification, disk.string());
    EXPECT_TRUE(model->currentItems().get().empty());
    EXPECT_TRUE(model->filteredItems().get().empty());
}

TEST_F(VolumeTest, AccessTakenAtMountIsGivenBackAtUnmount) {
    const URL disk = makeFolder("Disk");
    const URL shots = makeFolder("Disk/Shots");
    // The entry goes straight into the defaults together with its bookmark, so the access taken at
    // mount has to come from stored data.
    UserDefaults::standard().set(
        FolderManager::userDefaultsKey,
        Value(ValueArray{Value(ValueMap{{"path", Value(shots.string())},
                                        {"bookmark", Value(SecurityScopedBookmark::create(shots).value())}})}));
    // Counts are compared with this starting value, since references may already be held.
    const auto held = SecurityScopedBookmark::accessCount(shots);
    post(MountTable::didMountNotification, disk.string());
    EXPECT_EQ(SecurityScopedBookmark::accessCount(shots), held + 1);
    // Had this call taken another reference, the single unmount below would leave the count at
    // held + 1.
    model->reactivateFavoriteBookmarks(disk.string());  // mounted again: no second reference
    post(MountTable::didUnmountNotification, disk.string());
    EXPECT_EQ(SecurityScopedBookmark::accessCount(shots), held);
}

}  // namespace
}  // namespace vt::test
