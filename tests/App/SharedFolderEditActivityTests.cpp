// SPDX-License-Identifier: GPL-3.0-or-later
// A participant's edit reaching the owner of a shared folder, through the services the
// program connects at launch: the people who name the editor, the activity list and the
// toolbar dot that reads it, and the edit history that keeps the owner's replaced develop.
#include "../Sync/DownstreamTestLibrary.h"

#include "App/UI/SyncStatusWiring.h"
#include "Cloud/Values/Share.h"
#include "SharedFolders/Activity/SharedFolderActivity.h"
#include "SharedFolders/People/LibrarySyncPeopleWiring.h"
#include "SharedFolders/People/SharedFolderPeople.h"
#include "Sync/Core/LibrarySyncCore.h"
#include "Sync/Manager/LibrarySyncManager.h"
#include "Sync/UI/Status/SyncStatusToolbarItem.h"
#include "support/UITestApplication.h"

namespace vt::test {
namespace {

class SharedFolderEditActivityTest : public DownstreamLibrary {
protected:
    platform::UserDefaults managerDefaults{"sync.manager.test", dir.path() / "defaults"};

    void SetUp() override {
        uiTestApplication();
        zoneName = VTSchema::sharedZoneName(UUID::random());
        DownstreamLibrary::SetUp();  // starts with no services connected
        SharedFolderActivity::shared().events.set({});
        SharedFolderActivity::shared().unseen.set(0);
    }

    // The zone's share names its participants, as the people service's lookup learns them.
    void shareWith(const std::string& userRecordName, const std::string& givenName) {
        cloud::ShareParticipant anna;
        anna.userIdentity.userRecordID = cloud::RecordID(userRecordName);
        anna.userIdentity.givenName = givenName;
        anna.acceptanceStatus = cloud::ShareParticipant::AcceptanceStatus::accepted;
        cloud::Share share;
        share.participants = {anna};
        SharedFolderPeople::shared().learnNames(share, zoneName);
    }
};

TEST_F(SharedFolderEditActivityTest, AParticipantsEditIsReportedWithTheirNameAndTheOwnersDevelopIsKept) {
    const std::string owners = sidecarText("2024-05-01T09:00:00Z", 2, "+0.10");
    const std::string annas = sidecarText("2024-05-01T10:00:00Z", 3, "+1.00");
    const AssetRow row = addPhoto("IMG.CR2", "img", digestOf(owners));
    writeFile(photos / "IMG.xmp", owners);
    const fs::path image = photos / "IMG.CR2";
    shareWith("_anna", "Anna");

    ASSERT_FALSE(XMPSyncApplier::hasPeopleServices());
    connectPeopleToLibrarySync();  // what the launch's library sync step connects
    ASSERT_TRUE(XMPSyncApplier::hasPeopleServices());

    LibrarySyncManager::Services services;
    services.store = store;
    services.defaults = &managerDefaults;
    const auto manager = LibrarySyncManager::create(std::move(services));
    SyncStatusToolbarItem toolbarItem(false, *manager, sharedFolderActivityFeed());
    toolbarItem.show();
    EXPECT_FALSE(toolbarItem.dot()->isVisible());

    XMPSyncApplier::Incoming incoming = incomingFor(row, annas);
    incoming.modifiedBy = "_anna";
    ASSERT_TRUE(applier->applyIncoming(incoming).get<Outcome::Wrote>());
    platform::MainQueue::drain();

    EXPECT_EQ(readFile(photos / "IMG.xmp"), annas);
    const auto events = SharedFolderActivity::shared().events.get();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, SharedFolderActivity::Kind::applied);
    EXPECT_EQ(events[0].person, "Anna");
    EXPECT_EQ(events[0].title(), "Anna edited IMG.CR2");
    EXPECT_EQ(events[0].detail(), "Applied to your file. Your previous develop is in History.");
    EXPECT_EQ(events[0].folderName, "Photos");
    EXPECT_EQ(events[0].revealURL, image);

    const auto versions = RawEditHistory::versions(image);
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_FALSE(versions[0].origin) << "the owner's own settings";
    EXPECT_EQ(versions[0].payload.sortedJSONData(), XMPSyncApplier::developPayload(owners).sortedJSONData());

    EXPECT_TRUE(toolbarItem.dot()->isVisible());
    manager->core()->work()->sync([] {});
}

}  // namespace
}  // namespace vt::test
