// SPDX-License-Identifier: GPL-3.0-or-later
// Sharing a folder tree and withdrawing the share again, on every back end: records, rows,
// change tags, the share itself, a participant's access and the log, byte for byte.
#include "OwnerTestWorld.h"

#include "Utils/CloudKit/CloudKitEnvironment.h"

namespace vt::test {
namespace {

// One long test shares a tree, lets a second account join, changes that account's permission and
// unshares again, in that order, each stage building on the one before. After each move it
// compares the records in the zones, the rows, their change tags, the log and the recorded calls.
// The fixture is empty because the world depends on the server type and is built in the test body.
template <class Server>
class FolderShareRoundTrip : public ::testing::Test {};
// Runs the test once for each server type in the list, so the expectations below must hold on all
// of them.
TYPED_TEST_SUITE(FolderShareRoundTrip, cloud::test::BackendServers);

// The algorithm needs both ranges sorted, which std::set guarantees. An empty wanted set counts as
// contained.
bool contains(const std::set<std::string>& names, const std::set<std::string>& wanted) {
    return std::includes(names.begin(), names.end(), wanted.begin(), wanted.end());
}

bool disjoint(const std::set<std::string>& a, const std::set<std::string>& b) {
    for (const auto& name : b)
        if (a.count(name)) return false;
    return true;
}

TYPED_TEST(FolderShareRoundTrip, ShareMovesTheTreeIntoItsZoneAndUnshareBringsItBack) {
    OwnerWorld<TypeParam> w;
    ASSERT_TRUE(w.ready());
    // Lies above the shared folder and must stay in the library throughout, with its records, its
    // row and its tag.
    const auto photos = w.seed("/Photos", 1);
    const auto trip = w.seed("/Photos/Trip", 2);
    const auto day1 = w.seed("/Photos/Trip/Day 1", 2);
    const auto day2 = w.seed("/Photos/Trip/Day 2", 1);
    const std::string zone = "shared-" + trip.row.folderID.string();
    const cloud::ZoneID proxies = Core::proxyZoneID(w.library);

    std::pair<std::int64_t, std::int64_t> lastProgress;
    // Every report overwrites the last, so what remains is the final progress.
    auto shared = w.service->shareBlocking(w.url(trip), [&](std::int64_t done, std::int64_t total) {
        lastProgress = {done, total};
    });
    // The main queue isn't drained yet, on purpose: the check of the calls further down expects
    // the closing one to be still missing.
    ASSERT_TRUE(shared) << outcome(shared);

    // The zone-wide share: titled after the folder, invitation only, with its link.
    EXPECT_EQ(shared->title, "Trip");
    EXPECT_EQ(shared->publicPermission, cloud::ShareParticipant::Permission::none);
    EXPECT_FALSE(shared->url.empty());
    auto stored = w.shareOf(trip);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->url, shared->url);

    // Folder, photo and history records moved; proxies stay beside the library.
    std::set<std::string> moved;
    for (const auto* f : {&trip, &day1, &day2}) {
        // With false the names are those that move with the folder; with true they are the
        // proxies, which live in a zone of their own.
        auto names = OwnerWorld<TypeParam>::recordNames(*f, false);
        moved.insert(names.begin(), names.end());
    }
    // Equality, not mere containment: a proxy or a record of Photos in the shared zone would fail
    // here.
    EXPECT_EQ(w.recordsIn(w.zoneFor(trip)), moved);
    EXPECT_TRUE(disjoint(w.recordsIn(w.library), moved));
    EXPECT_TRUE(w.recordsIn(w.library).count(VTAssetID::folderRecordName(photos.row.folderID)));
    for (const auto* f : {&trip, &day1, &day2})
        EXPECT_TRUE(contains(w.recordsIn(proxies), OwnerWorld<TypeParam>::recordNames(*f, true)));

    EXPECT_EQ(w.zoneOf(trip), zone);
    EXPECT_EQ(w.zoneOf(day1), zone);
    EXPECT_EQ(w.zoneOf(day2), zone);
    EXPECT_EQ(w.zoneOf(photos), "VantrelLibrary");
    // One entry for each photo, all empty after the move, while the photo in Photos, which didn't
    // move, keeps its seeded tag.
    EXPECT_EQ(w.tagsOf(trip), (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
    EXPECT_EQ(w.tagsOf(day2), (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_EQ(w.tagsOf(photos), (std::vector<std::optional<std::string>>{"tag-0"}));
    // A folder counts one record plus two for each photo, its own and its history: Trip 1 + 4 = 5,
    // Day 1 also 5, Day 2 1 + 2 = 3, together 13.
    EXPECT_EQ(lastProgress, (std::pair<std::int64_t, std::int64_t>{13, 13}));

    EXPECT_EQ(w.takeLog(), (std::vector<std::string>{
                               "🤝 SHARE: sharing \u201cTrip\u201d and 2 subfolders \u2192 zone " + zone,
                               "🤝 SHARE: migrated 13 records of 13 (3 folders) from VantrelLibrary to " + zone,
                               "🤝 SHARE: \u201cTrip\u201d shared \u2014 " +
                                   CloudKitEnvironment::decorateShareURL(shared->url) + " [" +
                                   CloudKitEnvironment::current().rawValue() + ": " + CloudKitEnvironment::reason() + "]",
                           }));
    // The end of the bracket comes later, from a task of its own.
    EXPECT_EQ(w.takeCalls(), (std::vector<std::string>{"begin VantrelLibrary VantrelLibrary-proxies " + zone, "startEngine"}));
    platform::MainQueue::drain();
    EXPECT_EQ(w.takeCalls(), (std::vector<std::string>{"end"}));

    // Bob is invited and accepts; the owner lets him edit.
    auto bobBackend = w.server.open("bob");
    // A second account on the same server, so what Bob sees depends on the share alone and not on
    // the owner's local state.
    ASSERT_TRUE(bobBackend);
    auto bob = cloud::Container::withBackend("iCloud.test.share", cloud::Environment::development, bobBackend);
    auto identity = w.container->userIdentityBlocking("bob@example.com");
    ASSERT_TRUE(identity);
    cloud::ShareParticipant invitee;
    invitee.userIdentity = *identity;
    invitee.role = cloud::ShareParticipant::Role::privateUser;
    invitee.permission = cloud::ShareParticipant::Permission::readOnly;
    // Added to the share as fetched from the server, so the owner's entry stays in the list that
    // is saved.
    stored->participants.push_back(invitee);
    auto invited = w.database->saveShareBlocking(*stored);
    ASSERT_TRUE(invited) << invited.error().text();
    ASSERT_TRUE(bob->acceptShareBlocking(shared->url));
    // Asks the server at every call, because the answer has to change between accepting the share
    // and the unshare.
    auto bobZones = [&] {
        std::set<std::string> names;
        if (auto zones = bob->sharedCloudDatabase()->fetchAllZonesBlocking())
            for (const auto& z : *zones) names.insert(z.zoneID.zoneName);
        return names;
    };
    EXPECT_TRUE(bobZones().count(zone));

    // Taken from the saved share; Bob was appended last, so his entry is at the back.
    const auto& bobEntry = invited->participants.back();
    const std::string bobName = Core::participantDisplayName(bobEntry).value_or("?");
    // Names Day 1 although the share belongs to Trip: a subfolder leads to the share that encloses
    // it. The value 3 is the one logged as "can edit".
    ASSERT_TRUE(w.service->setPermissionBlocking(3, Core::participantID(bobEntry), w.url(day1)));
    EXPECT_EQ(w.takeLog(), (std::vector<std::string>{"🤝 SHARE: " + bobName + " now can edit"}));
    auto state = w.service->shareStateBlocking(w.url(day1));
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->isShared);
    // Owner and Bob; a shorter list must stop the test before the second entry is read.
    ASSERT_EQ(state->participants.size(), 2u);
    EXPECT_EQ(state->participants[1].permission, 3);

    // Unsharing brings every folder back and removes share and zone; bob loses the zone.
    auto unshared = w.service->unshareBlocking(w.url(trip));
    // The log below counts 18 records because the way back also asks for the proxies, one for each
    // photo: 13 + 2 + 2 + 1 = 18, of which 13 are found and moved.
    ASSERT_TRUE(unshared) << outcome(unshared);
    std::set<std::string> back;
    // Photos is included although it never left, since the library is then compared as a whole.
    for (const auto* f : {&photos, &trip, &day1, &day2}) {
        auto names = OwnerWorld<TypeParam>::recordNames(*f, false);
        back.insert(names.begin(), names.end());
        EXPECT_EQ(w.zoneOf(*f), "VantrelLibrary");
        EXPECT_TRUE(contains(w.recordsIn(proxies), OwnerWorld<TypeParam>::recordNames(*f, true)));
    }
    EXPECT_EQ(w.recordsIn(w.library), back);
    auto zoneFetch = w.database->fetchZonesBlocking({w.zoneFor(trip)});
    ASSERT_EQ(zoneFetch.size(), 1u);
    // The fetch answers for the zone it was asked about, but with an error in place of the zone:
    // it is gone, not just empty.
    EXPECT_FALSE(zoneFetch[0].result);
    EXPECT_FALSE(bobZones().count(zone));
    // The tags dropped by the share aren't restored by the way back.
    EXPECT_EQ(w.tagsOf(day1), (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt}));
    // Proxies were never in the shared zone, so they count as missing on the way back.
    EXPECT_EQ(w.takeLog(), (std::vector<std::string>{
                               "🤝 SHARE: stopping the sharing of \u201cTrip\u201d (3 folders)",
                               "🤝 SHARE: migrated 13 records of 18 (3 folders) from " + zone + " to VantrelLibrary",
                               "🤝 SHARE: \u201cTrip\u201d is in the personal library only again",
                           }));
    platform::MainQueue::drain();
    // The unshare uses the same bracket as the share, with the zones in the same order; here the
    // queue was drained first, so the closing call is already in the list.
    EXPECT_EQ(w.takeCalls(),
              (std::vector<std::string>{"begin VantrelLibrary VantrelLibrary-proxies " + zone, "startEngine", "end"}));
}

}  // namespace
}  // namespace vt::test
