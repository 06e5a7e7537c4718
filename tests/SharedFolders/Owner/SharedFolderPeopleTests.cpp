// SPDX-License-Identifier: GPL-3.0-or-later
// People's names in shared-folder zones: "Someone" until the zone's share has been read once.
#include "OwnerTestWorld.h"

#include "SharedFolders/People/SharedFolderPeople.h"

#include <atomic>
#include <future>

namespace vt::test {
namespace {

using World = OwnerWorld<cloud::test::EmbeddedServer>;

// Each test starts with alice's folder Trip shared and bob saved on its share as a read-only
// participant, while no name cache has looked at the zone yet. A failed ASSERT in SetUp keeps the
// test body from running.
class SharedFolderPeopleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(w.ready());
        trip = w.seed("/Photos/Trip", 0);
        auto shared = w.service->shareBlocking(w.url(trip));
        ASSERT_TRUE(shared);
        // Runs the main-queue work left by the sharing now, so that it can't mix with what a test
        // observes later.
        platform::MainQueue::drain();
        zone = "shared-" + trip.row.folderID.string();

        bobBackend = w.server.open("bob");
        ASSERT_TRUE(bobBackend);
        auto identity = w.container->userIdentityBlocking("bob@example.com");
        ASSERT_TRUE(identity);
        cloud::ShareParticipant invitee;
        invitee.userIdentity = *identity;
        invitee.role = cloud::ShareParticipant::Role::privateUser;
        invitee.permission = cloud::ShareParticipant::Permission::readOnly;
        // Added to the share the service returned, so the participants already on it are kept when
        // it is saved.
        shared->participants.push_back(invitee);
        auto saved = w.database->saveShareBlocking(*shared);
        ASSERT_TRUE(saved);
        url = saved->url;
        bobRecordName = identity->userRecordID->recordName;
        // Takes the expected name from the saved share, relying on the invitee still being last. A
        // participant without a name gives "?".
        bobName = Core::participantDisplayName(saved->participants.back()).value_or("?");
    }

    // The container may be null, to stand for a missing one. Every cache made here works on the
    // same queue, so one settle() covers them all.
    std::shared_ptr<SharedFolderPeople> people(std::shared_ptr<cloud::Container> container,
                                               std::function<SharedFolderSnapshotPtr()> snapshot = {}) {
        return SharedFolderPeople::make({[container] { return container; }, [this] { return syncOn.load(); },
                                         std::move(snapshot), work});
    }
    // The queue is serial, so an empty synchronous block returns only after everything queued
    // before it has run. Calling this while a test's gate is closed would block forever.
    void settle() { work->sync([] {}); }

    World w;
    SeededFolder trip;
    std::string zone, url, bobRecordName, bobName;
    std::shared_ptr<cloud::CloudBackend> bobBackend;
    // Atomic because the cache may read it on the work queue while the test changes it.
    std::atomic<bool> syncOn{true};
    platform::QueuePtr work = platform::DispatchQueue::serial("test.people");
};

TEST_F(SharedFolderPeopleTest, NamesAreLearnedWithOneLookupPerZone) {
    auto cache = people(w.container);
    // A baseline, so that share fetches made during SetUp don't count; the checks below look at
    // differences.
    const int before = w.scripted->shareFetches;
    // The lookup waits behind a closed gate while more calls for the zone come in.
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    work->async([opened] { opened.wait(); });
    EXPECT_EQ(cache->displayName(bobRecordName, zone), "Someone");
    EXPECT_EQ(cache->displayName(bobRecordName, zone), "Someone");
    EXPECT_EQ(cache->displayName("", zone), "Someone");
    // The lookup is still queued behind the gate, which also shows that displayName() answers at
    // once instead of waiting for it.
    EXPECT_TRUE(cache->isLookingUp(zone));
    gate.set_value();
    settle();
    // Three questions, one fetch: calls made while a lookup is pending join it.
    EXPECT_EQ(w.scripted->shareFetches - before, 1);
    EXPECT_EQ(cache->displayName(bobRecordName, zone), bobName);
    EXPECT_FALSE(cache->isLookingUp(zone));
    // Someone the share does not know starts a new lookup, which learns nothing more.
    EXPECT_EQ(cache->displayName("_stranger", zone), "Someone");
    settle();
    EXPECT_EQ(w.scripted->shareFetches - before, 2);

    // A dropped zone is forgotten.
    cache->dropZone(zone);
    // With sync off the name can't be fetched again, so "Someone" proves it was forgotten, and the
    // count stays at two.
    syncOn = false;
    EXPECT_EQ(cache->displayName(bobRecordName, zone), "Someone");
    settle();
    EXPECT_EQ(w.scripted->shareFetches - before, 2);
}

TEST_F(SharedFolderPeopleTest, NoLookupOutsideSharedZonesOrWithoutSyncOrContainer) {
    auto cache = people(w.container);
    const int before = w.scripted->shareFetches;
    EXPECT_EQ(cache->displayName(bobRecordName, "VantrelLibrary"), "Someone");
    EXPECT_EQ(cache->displayName(bobRecordName, "shared-not-a-uuid"), "Someone");
    syncOn = false;
    EXPECT_EQ(cache->displayName(bobRecordName, zone), "Someone");
    // Back on, so that the null container is the only thing left to prevent a lookup in the last
    // case.
    syncOn = true;
    auto without = people(nullptr);
    EXPECT_EQ(without->displayName(bobRecordName, zone), "Someone");
    settle();
    // Checked after settle(), since a lookup wrongly queued by one of the cases above would
    // otherwise not have been counted yet.
    EXPECT_EQ(w.scripted->shareFetches - before, 0);
}

TEST_F(SharedFolderPeopleTest, AParticipantLearnsTheNamesThroughItsSharedDatabase) {
    auto bob = cloud::Container::withBackend("iCloud.test.share", cloud::Environment::development, bobBackend);
    // Accepting brings the zone into bob's shared database, where his cache has to find the share.
    auto accepted = bob->acceptShareBlocking(url);
    ASSERT_TRUE(accepted);
    SharedFolderEntry entry;
    entry.folderID = trip.row.folderID;
    entry.zoneName = zone;
    // displayName() is given a zone name only; the snapshot's entry supplies the owner that
    // completes the zone ID on the participant's side.
    entry.ownerName = accepted->zoneID.ownerName;
    entry.displayName = "Trip";
    entry.directoryName = "Trip";
    auto snapshot = std::make_shared<const SharedFolderSnapshot>(std::vector<SharedFolderEntry>{entry},
                                                                SharedFolderRoots(w.base));
    auto cache = people(bob, [snapshot] { return snapshot; });
    const std::string aliceRecordName = w.container->userRecordID()->recordName;
    EXPECT_EQ(cache->displayName(aliceRecordName, zone), "Someone");
    settle();
    EXPECT_NE(cache->displayName(aliceRecordName, zone), "Someone");

    cache->resolveOwnIdentity();
    // Asked twice on purpose: a repeated request must leave the same result.
    cache->resolveOwnIdentity();
    settle();
    EXPECT_EQ(cache->ownRecordName(), bob->userRecordID()->recordName);
}

// Case is ignored and digits compare as numbers. A plain character comparison would give "Folder
// 1", "Folder 10", "folder 2"; here 2 comes before 10.
TEST(SharedFolderPeopleOrder, EntriesSortLikeTheFileBrowser) {
    std::vector<SharedFolderEntry> entries(3);
    entries[0].displayName = "Folder 10";
    entries[1].displayName = "folder 2";
    entries[2].displayName = "Folder 1";
    sortSharedFolderEntriesByDisplayName(entries);
    EXPECT_EQ(entries[0].displayName, "Folder 1");
    EXPECT_EQ(entries[1].displayName, "folder 2");
    EXPECT_EQ(entries[2].displayName, "Folder 10");
}

}  // namespace
}  // namespace vt::test
