// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the sharing state of a folder whose share or zone went missing in the cloud.
#include "OwnerTestWorld.h"

#include "Utils/CloudKit/CloudKitEnvironment.h"

namespace vt::test {
namespace {

using World = OwnerWorld<cloud::test::EmbeddedServer>;

// Each test starts from a shared tree of two folders, then damages the cloud side directly through
// Core or a scripted answer, so the local rows still name the shared zone. The service is then
// asked for the state, the existing share or an unshare. Its answer, the rows, the log and the
// recorded calls show whether it repaired the share, cleared the mark or left things alone.
class FolderShareRepair : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(w.ready());
        trip = w.seed("/Photos/Trip", 2);
        day1 = w.seed("/Photos/Trip/Day 1", 1);
        auto shared = w.service->shareBlocking(w.url(trip));
        ASSERT_TRUE(shared) << outcome(shared);
        // Kept to tell a newly made share from the original one by its link.
        firstURL = shared->url;
        // The share's closing call waits on the main queue; draining first lets the lines below
        // clear it away with the rest.
        platform::MainQueue::drain();
        w.takeLog();
        w.takeCalls();
        // The zone is named after the ID of the folder that was shared, and Day 1's row carries
        // the same name.
        zone = "shared-" + trip.row.folderID.string();
    }

    void deleteShare() { ASSERT_TRUE(Core::deleteShareBlocking(*w.shareOf(trip), *w.database)); }

    World w;
    SeededFolder trip, day1;
    std::string zone;
    std::string firstURL;
};

// Day 1 is asked before Trip on purpose: asking Trip creates the share, after which Day 1 could no
// longer show that a subfolder repairs nothing.
TEST_F(FolderShareRepair, AZoneWithoutShareGetsOneForTheSharedFolderOnly) {
    deleteShare();
    // A subfolder reads as not shared and repairs nothing.
    auto sub = w.service->shareStateBlocking(w.url(day1));
    ASSERT_TRUE(sub);
    EXPECT_FALSE(sub->isShared);
    EXPECT_FALSE(w.shareOf(trip));
    EXPECT_EQ(outcome(w.service->existingShareBlocking(w.url(day1))), FolderShareError::notShared().errorDescription());

    auto state = w.service->shareStateBlocking(w.url(trip));
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->isShared);
    ASSERT_TRUE(state->url);
    // A different link proves that a new share was made, so links handed out earlier aren't the
    // ones in use now.
    EXPECT_NE(*state->url, firstURL);
    EXPECT_EQ(w.shareOf(trip)->title, "Trip");
    EXPECT_EQ(w.takeLog(), (std::vector<std::string>{
                               "🤝 SHARE: the zone " + zone + " of \u201cTrip\u201d exists but has no share \u2014 making it now",
                               "🤝 SHARE: sharing of \u201cTrip\u201d repaired \u2014 " +
                                   CloudKitEnvironment::decorateShareURL(*state->url),
                           }));
    // No records change zone in this repair, so there is no begin and end bracket and no engine
    // start, only new badges.
    EXPECT_EQ(w.takeCalls(), (std::vector<std::string>{"refreshBadges"}));
    EXPECT_EQ(w.learned[zone], 1u);  // the owner, handed to the people cache
    // The subfolder now reads the enclosing share.
    auto again = w.service->shareStateBlocking(w.url(day1));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->url, state->url);
}

TEST_F(FolderShareRepair, AVanishedZoneSendsTheRowsBackToTheLibrary) {
    // Both rows still point at the zone after this, which is the mismatch the state call has to
    // settle.
    ASSERT_TRUE(Core::deleteZoneBlocking(w.zoneFor(trip), *w.database));
    auto state = w.service->shareStateBlocking(w.url(trip));
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->isShared);
    EXPECT_EQ(w.zoneOf(trip), "VantrelLibrary");
    EXPECT_EQ(w.zoneOf(day1), "VantrelLibrary");
    // One entry for Day 1's single photo, and it's empty: the row returns to the library without a
    // change tag.
    EXPECT_EQ(w.tagsOf(day1), (std::vector<std::optional<std::string>>{std::nullopt}));
    EXPECT_EQ(w.takeLog(), (std::vector<std::string>{"⚠️ 🤝 SHARE: \u201cTrip\u201d is marked shared but the zone " + zone +
                                                     " does not exist in the cloud store \u2014 the mark is taken off"}));
    // The rows changed their zone, so the engine is started again, but no records were moved and
    // the bracket stays out.
    EXPECT_EQ(w.takeCalls(), (std::vector<std::string>{"startEngine", "refreshBadges"}));
}

TEST_F(FolderShareRepair, ANetworkErrorWhileAskingForTheZoneClearsNothing) {
    deleteShare();
    // The share fetch finds the zone without a share; the question whether the zone exists
    // then meets a network failure.
    w.scripted->zoneFetchOverride = [](int n, const std::vector<cloud::ZoneID>& zones)
        -> std::optional<ScriptedBackend::ZoneResults> {
        // The early fetches go through to the real back end. The override stays in place, so the
        // later state call meets the failure as well.
        if (n < 2) return std::nullopt;
        ScriptedBackend::ZoneResults results;
        for (const auto& z : zones) results.push_back({z, cloud::CloudError(cloud::ErrorCode::networkFailure, "offline")});
        return results;
    };
    auto existing = w.service->existingShareBlocking(w.url(trip));
    ASSERT_FALSE(existing);
    // The network error must come out as it is; "not shared" would claim something that nobody
    // could find out.
    ASSERT_TRUE(std::get_if<cloud::CloudError>(&existing.error()));
    auto state = w.service->shareStateBlocking(w.url(trip));
    ASSERT_TRUE(state);
    // The state reads as not shared, yet both rows keep the shared zone: an unanswered question
    // must not be taken for a missing zone, which would send the rows back to the library.
    EXPECT_FALSE(state->isShared);
    EXPECT_EQ(w.zoneOf(trip), zone);
    EXPECT_EQ(w.zoneOf(day1), zone);
    const auto log = w.takeLog();
    ASSERT_EQ(log.size(), 1u);
    // Only the start is compared, since the rest is the text of the error.
    EXPECT_EQ(log[0].rfind("⚠️ 🤝 SHARE: state of \u201cTrip\u201d cannot be read \u2014 ", 0), 0u) << log[0];
    EXPECT_TRUE(w.takeCalls().empty());
}

TEST_F(FolderShareRepair, UnsharingAfterTheShareVanishedStillBringsEverythingBack) {
    deleteShare();
    // Names the subfolder, although the zone belongs to Trip; both rows must come back.
    ASSERT_TRUE(w.service->unshareBlocking(w.url(day1)));
    EXPECT_EQ(w.zoneOf(trip), "VantrelLibrary");
    EXPECT_EQ(w.zoneOf(day1), "VantrelLibrary");
    const auto log = w.takeLog();
    ASSERT_FALSE(log.empty());
    // The whole share goes, and the lines name the folder the caller gave.
    EXPECT_EQ(log.front(), "🤝 SHARE: stopping the sharing of \u201cDay 1\u201d (2 folders)");
    EXPECT_EQ(log.back(), "🤝 SHARE: \u201cDay 1\u201d is in the personal library only again");
}

}  // namespace
}  // namespace vt::test
