// SPDX-License-Identifier: GPL-3.0-or-later
// What a share, an unshare and the share look-ups refuse, in which order, and the texts.
#include "OwnerTestWorld.h"

#include "Platform/Text/LocalizedString.h"

namespace vt::test {
namespace {

using World = OwnerWorld<cloud::test::EmbeddedServer>;
namespace fs = std::filesystem;

// Each test seeds folders into a fresh world over an embedded server, calls the owner's service
// and compares the answer as text. What a call must leave alone is read from the world afterwards:
// its log lines, its recorded calls, the zone of a row or the change tag of the share. Taking the
// log or the calls also empties them, so a test takes them once after its preparation and the
// later check sees only the calls under test.
class FolderShareChecks : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(w.ready()); }

    // Drains the main queue before answering, because a share leaves its closing step there;
    // undrained, it could turn up among the recorded calls of a later row.
    std::string shareOutcome(const fs::path& url) {
        auto result = w.service->shareBlocking(url);
        platform::MainQueue::drain();
        return outcome(result);
    }

    World w;
};

// The order shows wherever a folder meets two reasons at once: the first one checked decides the
// text.
TEST_F(FolderShareChecks, ShareRefusesInTheSpecifiedOrderWithoutChangingAnything) {
    // The second argument is the number of photos, so zero enrols a folder that has a row but no
    // photos.
    const auto photos = w.seed("/Photos", 0);
    const auto trip = w.seed("/Photos/Trip", 1);
    const auto day1 = w.seed("/Photos/Trip/Day 1", 1);
    const auto elsewhere = w.seed("/Photos/Elsewhere", 0);
    // Moves Trip and Day 1 into the shared zone; the rows about folders at, below and above a
    // share all rest on this one.
    ASSERT_TRUE(w.service->shareBlocking(w.url(trip)));
    platform::MainQueue::drain();
    // Enrolled after the share: below a shared folder, yet still in the library zone.
    const auto day3 = w.seed("/Photos/Trip/Day 3", 0);
    // Drops what the successful share logged and called, or the two checks for emptiness at the
    // end would fail.
    w.takeLog();
    w.takeCalls();

    using E = FolderShareError;
    // The rows run from the earliest check to the latest. The first row's folder is a local copy,
    // which alone would give the "not ours" text, yet without a container it must give the sync
    // text. The path ending in "Nowhere/" shows that a trailing slash doesn't cost the folder its
    // name in the message.
    const struct {
        std::string what;
        fs::path url;
        bool entitled;
        std::string expected;
    } cases[] = {
        {"no container, even for a local copy", w.base / "Shared" / "Trip", false, E::syncUnavailable().errorDescription()},
        {"no container", w.url(elsewhere), false, E::syncUnavailable().errorDescription()},
        {"another Mac's folder", w.base / "From My Devices" / "Studio" / "Trip", true,
         E::notOurs("Trip", true).errorDescription()},
        {"someone else's share", w.base / "Shared" / "Rome", true, E::notOurs("Rome", false).errorDescription()},
        {"older root name of the devices' copies", w.base / "FromMyDevices" / "Old", true,
         E::notOurs("Old", false).errorDescription()},
        {"never synced", w.dir.path() / "Volume" / "Nowhere/", true, E::notEnrolled("Nowhere").errorDescription()},
        {"the shared folder", w.url(trip), true, E::alreadyShared().errorDescription()},
        {"a subfolder of it", w.url(day1), true, E::alreadyShared().errorDescription()},
        {"below it, in the library zone", w.url(day3), true, E::insideExistingShare("Trip").errorDescription()},
        {"above it", w.url(photos), true, E::containsExistingShare("Trip").errorDescription()},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the row's
    // description tells which one failed.
    for (const auto& c : cases) {
        // Set for every row, since the value stays in the world: the first two rows switch it off
        // and the third needs it on again.
        w.entitled = c.entitled;
        EXPECT_EQ(shareOutcome(c.url), c.expected) << c.what;
    }
    // Refusals write nothing and bracket nothing.
    EXPECT_TRUE(w.takeLog().empty());
    EXPECT_TRUE(w.takeCalls().empty());
    // Photos was refused for containing a share, so its row must still name the library zone.
    EXPECT_EQ(w.zoneOf(photos), "VantrelLibrary");
}

// Unshare and the share state tell an unknown folder from one that is merely not shared; the
// look-up of an existing share answers "not shared" for both.
TEST_F(FolderShareChecks, UnshareAndTheShareLookUpsRefuseFoldersThatAreNotShared) {
    const auto trip = w.seed("/Photos/Trip", 1);
    using E = FolderShareError;
    const fs::path nowhere = w.dir.path() / "Volume" / "Nowhere";
    EXPECT_EQ(outcome(w.service->unshareBlocking(nowhere)), E::notEnrolled("Nowhere").errorDescription());
    EXPECT_EQ(outcome(w.service->unshareBlocking(w.url(trip))), E::notShared().errorDescription());
    EXPECT_EQ(outcome(w.service->existingShareBlocking(nowhere)), E::notShared().errorDescription());
    EXPECT_EQ(outcome(w.service->existingShareBlocking(w.url(trip))), E::notShared().errorDescription());
    EXPECT_EQ(outcome(w.service->shareStateBlocking(nowhere)), E::notEnrolled("Nowhere").errorDescription());
    // The same unshare gave "not shared" a moment ago, so the changed answer shows that the
    // container is checked before the folder's sharing.
    w.entitled = false;
    EXPECT_EQ(outcome(w.service->unshareBlocking(w.url(trip))), E::syncUnavailable().errorDescription());
    EXPECT_EQ(outcome(w.service->setPermissionBlocking(3, "x", w.url(trip))), E::syncUnavailable().errorDescription());
    // Without the container the state of a synced folder still reads, as not shared.
    auto state = w.service->shareStateBlocking(w.url(trip));
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->isShared);
    EXPECT_EQ(state->displayName, "Trip");
    EXPECT_EQ(state->folderID, trip.row.folderID);
    EXPECT_TRUE(w.takeLog().empty());
}

// All three calls answer "ok" and do nothing, so success here doesn't mean that the share was
// saved.
TEST_F(FolderShareChecks, PermissionsOfNobodyOrOfTheOwnerChangeNothing) {
    const auto trip = w.seed("/Photos/Trip", 0);
    auto shared = w.service->shareBlocking(w.url(trip));
    ASSERT_TRUE(shared);
    platform::MainQueue::drain();
    w.takeLog();
    const std::string ownerID = Core::participantID(shared->participants.front());
    // An equal tag at the end stands for a share that wasn't saved again; the final check fetches
    // the share anew instead of trusting this copy.
    const std::string before = shared->changeTag;
    EXPECT_EQ(outcome(w.service->setPermissionBlocking(3, ownerID, w.url(trip))), "ok");
    EXPECT_EQ(outcome(w.service->setPermissionBlocking(2, "nobody@example.com", w.url(trip))), "ok");
    EXPECT_EQ(outcome(w.service->removeParticipantBlocking(ownerID, w.url(trip))), "ok");
    EXPECT_TRUE(w.takeLog().empty());
    EXPECT_EQ(w.shareOf(trip)->changeTag, before);
}

TEST(FolderShareErrorTexts, EveryCaseHasItsKeyAndEnglishText) {
    using E = FolderShareError;
    // Keep the "not enrolled" row first, because the last check reads its text by index. The flag
    // of "not ours" picks between two keys, and a partial move has its own key and lists each
    // folder name in quotation marks.
    const struct {
        E error;
        std::string key;
        std::string text;
    } cases[] = {
        {E::notEnrolled("Trip"), "share.error.notEnrolled",
         "\u201cTrip\u201d hasn't been synced to the cloud store yet. Open it once with sync on, then try again."},
        {E::notOurs("Trip", false), "share.error.sharedWithMe",
         "\u201cTrip\u201d was shared with you by someone else. Only the owner can share it."},
        {E::notOurs("Trip", true), "share.error.fromMyDevices",
         "\u201cTrip\u201d lives on another of your computers. Share it from that computer, where the photos are."},
        {E::insideExistingShare("Trip"), "share.error.insideShare",
         "This folder is already part of the shared folder \u201cTrip\u201d. Sharing a folder shares everything inside "
         "it, so it can't be shared again on its own."},
        {E::containsExistingShare("Day 1"), "share.error.containsShare",
         "\u201cDay 1\u201d, inside this folder, is already shared. Stop sharing it first, then share this folder."},
        {E::migrationFailed("timeout"), "share.error.migration",
         "The folder couldn't be moved to its shared zone (timeout). Nothing was lost \u2014 it is still in your "
         "personal library."},
        {E::partlyMoved("timeout", {"Day 1"}, {"Trip", "Day 2", "Day 3"}), "share.error.migration.partial",
         "The folder couldn't be moved to its shared zone (timeout). Already in the shared zone: \u201cDay 1\u201d. Still "
         "in your personal library: \u201cTrip\u201d, \u201cDay 2\u201d, \u201cDay 3\u201d. Nothing was lost \u2014 share "
         "the folder again to move the rest."},
        {E::repairFailed("timeout"), "share.error.repair",
         "This folder is marked as shared, but the cloud store has no invitation for it, and creating one failed "
         "(timeout). Your photos are untouched \u2014 try again once the cloud store is reachable."},
        {E::syncUnavailable(), "share.error.syncUnavailable", "Cloud library sync is off, so there is nothing to share yet."},
        {E::alreadyShared(), "share.error.alreadyShared", "This folder is already shared."},
        {E::notShared(), "share.error.notShared", "This folder isn't shared."},
        {E::shareWithoutURL(), "share.error.noURL",
         "The cloud store saved the share but didn't return a link. Sharing may not be enabled for this cloud "
         "container."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.error.localizationKey(), c.key);
        EXPECT_EQ(c.error.errorDescription(), c.text) << c.key;
        EXPECT_FALSE(c.error.translatorComment().empty()) << c.key;
    }
    // A translation, when installed, is the text; the payload still fills its place.
    platform::LocalizedString::installTable({{"share.error.notEnrolled", "\u00ab%@\u00bb non e' ancora in iCloud."}});
    // The payload replaces the "%@" of the installed text, so "Trip" ends up between the
    // translation's own quotation marks.
    EXPECT_EQ(E::notEnrolled("Trip").errorDescription(), "\u00abTrip\u00bb non e' ancora in iCloud.");
    // The table isn't part of any fixture; emptying it brings the English text back and keeps the
    // translation out of tests that run later in the process.
    platform::LocalizedString::installTable({});
    EXPECT_EQ(E::notEnrolled("Trip").errorDescription(), cases[0].text);
}

}  // namespace
}  // namespace vt::test
