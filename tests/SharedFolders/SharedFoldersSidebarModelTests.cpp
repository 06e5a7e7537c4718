// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/MainQueue.h"
#include "SharedFolders/Sidebar/SharedFolderCountLabel.h"
#include "SharedFolders/Sidebar/SharedFolderGroups.h"
#include "SharedFolders/Sidebar/SharedFolderRowTexts.h"
#include "SharedFolders/Sidebar/SharedFoldersViewModel.h"
#include "SharedFoldersTestDevice.h"
#include "VTLibraryKit/SyncState/VTDevicePath.h"

#include <gtest/gtest.h>

namespace vt::test {
namespace {

using platform::MainQueue;

// Reduces entries to their display names in the given order, so one comparison checks both the
// members of a list and their order.
std::vector<std::string> names(const std::vector<SharedFolderEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& entry : entries) out.push_back(entry.displayName);
    return out;
}

SharedFolderEntry owned(const std::string& name, std::optional<std::string> owner) {
    auto entry = makeEntry(name, name);
    entry.ownerDisplayName = std::move(owner);
    return entry;
}

// "anna" comes before "Bea" although a byte comparison would put the capital first. A missing
// owner and an empty one fall into the same last group, with an empty key and no owner.
TEST(SharedFoldersSidebarModel, OwnerGroupsComeByNameIgnoringCaseAndTheUnnamedLast) {
    // The two folders of Bea are not neighbours, so grouping has to gather entries from across the
    // list.
    const std::vector<SharedFolderEntry> folders = {owned("Alps", "Bea"), owned("Loose", std::nullopt),
                                                    owned("Coast", "anna"), owned("Empty owner", ""),
                                                    owned("Birch", "Bea")};
    const auto groups = sharedFolderOwnerGroups(folders);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].owner, "anna");
    EXPECT_EQ(names(groups[0].entries), (std::vector<std::string>{"Coast"}));
    EXPECT_EQ(groups[1].owner, "Bea");
    // The model's order inside a group.
    EXPECT_EQ(names(groups[1].entries), (std::vector<std::string>{"Alps", "Birch"}));
    EXPECT_EQ(groups[2].key, "");
    EXPECT_EQ(groups[2].owner, std::nullopt);
    EXPECT_EQ(names(groups[2].entries), (std::vector<std::string>{"Loose", "Empty owner"}));
}

// The key is the device ID if there is one, else the root ID of the device path, else the zone.
// The name is the first device name in the group, else its first root name. The expected order by
// name is the reverse of the input order.
TEST(SharedFoldersSidebarModel, DeviceGroupsJoinByDeviceThenPathRootThenZoneAndSortByName) {
    const UUID rootA = UUID::random(), rootB = UUID::random(), rootC = UUID::random();
    auto device = [](const std::string& name, std::optional<std::string> id, std::optional<std::string> deviceName,
                     std::optional<std::string> path, const std::string& zone, const std::string& rootName) {
        auto entry = makeEntry(name, name, std::move(id), std::move(deviceName));
        entry.devicePath = std::move(path);
        // Replaces the zone set by makeEntry. The S and L rows share one zone, so joining by zone
        // first would merge the two devices.
        entry.zoneName = zone;
        entry.rootName = rootName;
        return entry;
    };
    const std::vector<SharedFolderEntry> folders = {
        // One device ID, two device paths: one group, named by the first device name present.
        device("S1", "D-1", std::nullopt, VTDevicePath::make(rootA, "a"), "VantrelLibrary", "Pictures"),
        device("S2", "D-1", "Studio", VTDevicePath::make(rootB, "b"), "VantrelLibrary", "Pictures"),
        // No device ID, one path root: one group.
        device("L1", std::nullopt, "Laptop", VTDevicePath::make(rootC, "x"), "VantrelLibrary", "Photos"),
        device("L2", std::nullopt, std::nullopt, VTDevicePath::make(rootC, "y/z"), "VantrelLibrary", "Photos"),
        // Unparsable device paths fall back to the zone; no device name: the first root name.
        device("A1", std::nullopt, std::nullopt, "mistgarden://not-a-uuid/x", "zone-Atelier", "Atelier"),
        device("A2", std::nullopt, std::nullopt, "somewhere else", "zone-Atelier", "Other root"),
    };
    const auto groups = sharedFolderDeviceGroups(folders);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].name, "Atelier");
    EXPECT_EQ(groups[0].key, "zone-Atelier");
    EXPECT_EQ(names(groups[0].entries), (std::vector<std::string>{"A1", "A2"}));
    EXPECT_EQ(groups[1].name, "Laptop");
    EXPECT_EQ(groups[1].key, "mistgarden:" + rootC.string());
    EXPECT_EQ(names(groups[1].entries), (std::vector<std::string>{"L1", "L2"}));
    EXPECT_EQ(groups[2].name, "Studio");
    EXPECT_EQ(groups[2].key, "D-1");
    EXPECT_EQ(names(groups[2].entries), (std::vector<std::string>{"S1", "S2"}));
}

// Once a photo is listed the declared count no longer matters: 3 listed and 3 here read "3"
// although 99 were announced. While some are missing the label is downloaded over listed, as in
// "12/40", and large numbers get no separators.
TEST(SharedFoldersSidebarModel, CountLabelReadsTheDeclaredCountOnlyUntilAPhotoIsListed) {
    struct Case {
        const char* what;
        int listed;
        int downloaded;
        std::optional<std::int64_t> declared;
        std::string label;
    };
    for (const Case& c : std::vector<Case>{
             {"nothing listed, announced", 0, 0, 40, "40"},
             {"nothing listed, nothing announced", 0, 0, std::nullopt, "0"},
             {"nothing listed, announced 0", 0, 0, 0, "0"},
             {"arriving", 40, 12, 40, "12/40"},
             {"all here, announced count ignored", 3, 3, 99, "3"},
             {"many", 12345, 12345, std::nullopt, "12345"},
         }) {
        auto entry = makeEntry("F", "F");
        entry.declaredPhotoCount = c.declared;
        // The first c.downloaded assets are marked as downloaded: with 40 and 12, indices 0 to 11.
        for (int i = 0; i < c.listed; ++i) addAsset(entry, i < c.downloaded);
        EXPECT_EQ(sharedFolderCountLabel(entry), c.label) << c.what;
    }
}

// Subtitles join the parts they have with a middle dot, and a part without a value drops out
// together with its separator. Sizes use decimal units, so 1,500,000 bytes read "1.5 MB".
TEST(SharedFoldersSidebarModel, RowTextsJoinTheirPartsAndNameTheSharer) {
    auto entry = owned("Trip", "Anna");
    for (int i = 0; i < 40; ++i) addAsset(entry, i < 12);
    entry.declaredTotalBytes = 1'500'000;
    EXPECT_EQ(SharedFolderRowTexts::sharedWithMeSubtitle(entry, true), "from Anna \u00b7 12/40 \u00b7 1.5 MB");
    // The flag decides whether the owner leads the subtitle; a list already grouped by owner can
    // do without.
    EXPECT_EQ(SharedFolderRowTexts::sharedWithMeSubtitle(entry, false), "12/40 \u00b7 1.5 MB");
    EXPECT_EQ(SharedFolderRowTexts::deviceFolderSubtitle(entry), "12/40 \u00b7 1.5 MB");
    EXPECT_EQ(SharedFolderRowTexts::deviceFolderTooltip(),
              "Uploaded from one of your other computers. These are previews of up to 2048 pixels, not the original "
              "files: you can browse, rate and develop them, and the changes travel back to that computer \u2014 but "
              "you can't export at full resolution.");
    entry.canEdit = false;
    EXPECT_EQ(SharedFolderRowTexts::sharedWithMeTooltip(entry),
              "Shared with you by Anna.\nThese are previews, not the original files: you can browse, rate and develop "
              "them, but not export at full resolution.\nThe owner shared this folder as read-only: edits are "
              "disabled.");
    // An empty owner name counts as none, even with the flag set, and a size of 0 is left out. The
    // tooltip loses its first and last sentences accordingly.
    entry.canEdit = true;
    entry.ownerDisplayName = "";
    entry.declaredTotalBytes = 0;
    EXPECT_EQ(SharedFolderRowTexts::sharedWithMeSubtitle(entry, true), "12/40");
    EXPECT_EQ(SharedFolderRowTexts::sharedWithMeTooltip(entry).find("Shared with you"), std::string::npos);
    EXPECT_EQ(SharedFolderRowTexts::sharedWithMeTooltip(entry).find("read-only"), std::string::npos);

    // With no display name the title falls back to the whole display path.
    entry.displayName = "";
    entry.displayPath = "/Volumes/Card/Trip";
    EXPECT_EQ(SharedFolderRowTexts::title(entry), "/Volumes/Card/Trip");

    using Texts = SharedFolderRowTexts;
    // Without a count there is no subtitle, even if a size is known. A count of 0 stands alone
    // despite the 5000 bytes, and a size that is 0 or absent is omitted.
    EXPECT_EQ(Texts::sharedByMeSubtitle(std::nullopt, 5000), std::nullopt);
    EXPECT_EQ(Texts::sharedByMeSubtitle(0, 5000), "0");
    EXPECT_EQ(Texts::sharedByMeSubtitle(7, 0), "7");
    EXPECT_EQ(Texts::sharedByMeSubtitle(7, std::nullopt), "7");
    EXPECT_EQ(Texts::sharedByMeSubtitle(7, 2'400'000'000), "7 \u00b7 2.4 GB");
}

// The model over a real participant service: its two lists, its reloads and its leave.
class SharedFoldersViewModelTest : public ::testing::Test {
protected:
    // The members below are already initialised when this body runs. The catalogue has to be saved
    // before the model is made, because the tests expect filled lists without any notification.
    SharedFoldersViewModelTest() {
        shared.ownerDisplayName = "Anna";
        device.onWork([&](SharedFolderParticipantService& s) {
            s.loadCatalog();
            s.catalog().folders = {shared, fromDevice};
            s.saveCatalog();
        });
        SharedFoldersViewModel::Source source;
        source.folders = [this](bool fromDevices) { return device.service->folders(fromDevices); };
        // Stands in for the service: it records the folder and answers at once, so lastError can
        // be checked right after the call. The catalogue stays as it was.
        source.leave = [this](const UUID& id, SharedFoldersViewModel::LeaveDone done) {
            left.push_back(id);
            done(failLeave ? std::optional<std::string>("The network is down.") : std::nullopt);
        };
        // The model gets a pointer to the device's centre. It is declared last in the fixture and
        // so released before the device.
        source.notifications = &device.center;
        model = SharedFoldersViewModel::make(source);
    }

    TempDir home;
    SharedFoldersTestDevice device{home.path()};
    SharedFolderEntry shared = makeEntry("Trip", "Trip");
    SharedFolderEntry fromDevice = makeEntry("Studio", "Studio", "D-1", "Studio Mac");
    std::vector<UUID> left;
    bool failLeave = true;
    std::shared_ptr<SharedFoldersViewModel> model;
};

TEST_F(SharedFoldersViewModelTest, KeepsSharedAndDeviceFoldersApartAndReloadsOnTheNotification) {
    EXPECT_EQ(names(model->folders.get()), (std::vector<std::string>{"Trip"}));
    EXPECT_EQ(names(model->deviceFolders.get()), (std::vector<std::string>{"Studio"}));
    EXPECT_EQ(model->lastError.get(), std::nullopt);

    auto later = makeEntry("Coast", "Coast");
    device.onWork([&](SharedFolderParticipantService& s) {
        s.catalog().folders.push_back(later);
        s.saveCatalog();
    });
    // Saving alone does not change the model's lists; they keep their old content until the
    // notification has been handled.
    EXPECT_EQ(model->folders->size(), 1u);
    device.center.post(SharedFolderParticipantService::changedNotification);
    // The reload arrives through the main queue, so the lists may be read only after draining it.
    // Coast was appended last but sorts before Trip.
    MainQueue::drain();
    EXPECT_EQ(names(model->folders.get()), (std::vector<std::string>{"Coast", "Trip"}));
    EXPECT_EQ(names(model->deviceFolders.get()), (std::vector<std::string>{"Studio"}));

    // Gone with the model: a later notification reaches nothing.
    model.reset();
    device.center.post(SharedFolderParticipantService::changedNotification);
    MainQueue::drain();
}

// The error is set by a failed leave, survives a reload and is cleared by the next leave that
// succeeds. Neither outcome touches the lists directly.
TEST_F(SharedFoldersViewModelTest, AFailedLeaveKeepsTheListsAndItsErrorUntilALeaveSucceeds) {
    model->leave(model->folders->front());
    EXPECT_EQ(left, (std::vector<UUID>{shared.folderID}));
    EXPECT_EQ(model->lastError.get(), "The network is down.");
    EXPECT_EQ(names(model->folders.get()), (std::vector<std::string>{"Trip"}));
    // A reload keeps the error.
    device.center.post(SharedFolderParticipantService::changedNotification);
    MainQueue::drain();
    EXPECT_EQ(model->lastError.get(), "The network is down.");

    failLeave = false;
    model->leave(model->folders->front());
    EXPECT_EQ(model->lastError.get(), std::nullopt);
    // The lists wait for the service's notification.
    EXPECT_EQ(model->folders->size(), 1u);
}

TEST(SharedFoldersSidebarModelLeave, AnInstalledLeaveStandsInForTheParticipantServices) {
    // The installed function is shared by the whole process and is picked up by
    // Source::standard(), so the test has to take it out again at the end.
    SharedFoldersViewModel::installLeave([](const UUID&, SharedFoldersViewModel::LeaveDone done) { done(std::nullopt); });
    // A starting value that is not nullopt tells a completed leave without error from a callback
    // that never ran.
    std::optional<std::string> error = "unset";
    SharedFoldersViewModel::Source::standard().leave(UUID::random(), [&](std::optional<std::string> e) { error = e; });
    EXPECT_EQ(error, std::nullopt);
    SharedFoldersViewModel::installLeave(nullptr);
}

}  // namespace
}  // namespace vt::test
