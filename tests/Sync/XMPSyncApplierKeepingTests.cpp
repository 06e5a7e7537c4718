// SPDX-License-Identifier: GPL-3.0-or-later
// What keeps a received document from destroying work: tombstones, conflict copies, history.
#include "DownstreamTestLibrary.h"

#include "Platform/Foundation/ISO8601.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Sync/Downstream/ConflictCopies.h"

namespace vt::test {
namespace {

using KeepingTest = DownstreamLibrary;

// The tests below count back from this instant. A day is a fixed 24 hours, so the 30-day limit is
// an exact length of time and is not shifted by clock changes.
const Date kNoon = *platform::parseISO8601("2024-05-01T12:00:00Z");
constexpr std::chrono::hours kDay{24};

// Counts the change notifications posted while the action runs, which stands for the number of
// writes to the defaults. The count is complete only if the notifications arrive before the action
// returns.
std::size_t defaultsWrites(const std::function<void()>& action) {
    std::size_t writes = 0;
    auto& center = platform::NotificationCenter::defaultCenter();
    const auto token = center.addObserver(platform::userDefaultsDidChangeNotification, nullptr,
                                          [&](const platform::Notification&) { ++writes; });
    action();
    // The observer refers to the local counter, so it has to be removed before the function
    // returns.
    center.removeObserver(token);
    return writes;
}

// Reads the table straight from the user defaults, to check what was stored and not just what the
// tombstone code answers. It is empty when no table is stored.
std::optional<ValueMap> storedTombstones() {
    return platform::UserDefaults::standard().dictionary(ResetTombstones::defaultsKey);
}

// Nothing runs when a tombstone gets too old; it is dropped when someone asks for it. At noon A's
// is exactly 30 days old and gone, while B's at 29 days still counts.
TEST_F(KeepingTest, TombstonesLastThirtyDaysAndExpireWhenTested) {
    ManualClockScope clock;
    const fs::path a = photos / "A.CR2", b = photos / "B.CR2";
    clock.clock().setNow(kNoon - 30 * kDay);
    XMPSyncApplier::recordResetTombstone(a);
    clock.clock().setNow(kNoon - 29 * kDay);
    XMPSyncApplier::recordResetTombstone(b);
    clock.clock().setNow(kNoon);

    // The answer is the time of recording, so asking does not renew a tombstone.
    EXPECT_EQ(XMPSyncApplier::resetTombstoneDate(b), kNoon - 29 * kDay);
    // Asking for the expired one answers no and also removes it from the stored table, in a single
    // write.
    EXPECT_EQ(defaultsWrites([&] { EXPECT_FALSE(XMPSyncApplier::resetTombstoneDate(a)); }), 1u);
    EXPECT_EQ(storedTombstones()->count(a.string()), 0u);
    EXPECT_EQ(storedTombstones()->count(b.string()), 1u);
    // The key is the standardized path.
    EXPECT_TRUE(XMPSyncApplier::resetTombstoneDate(photos / "sub" / ".." / "B.CR2"));
}

TEST_F(KeepingTest, RecordingDropsEveryTombstoneThirtyDaysOldAndClearingAnUnknownPathWritesNothing) {
    ManualClockScope clock;
    // The table is written directly because recording can only use the current clock. The three
    // entries are one of exactly 30 days, one a second younger, and one whose value is no date.
    platform::UserDefaults::standard().set(
        ResetTombstones::defaultsKey,
        Value(ValueMap{{"/p/old.CR2", Value(kNoon - 30 * kDay)},
                       {"/p/young.CR2", Value(kNoon - 30 * kDay + std::chrono::seconds(1))},
                       {"/p/text.CR2", Value("not a date")}}));
    // The table is kept in memory once loaded, so it has to be forgotten here for the entries just
    // stored to be read.
    ResetTombstones::forgetLoadedTableForTesting();
    clock.clock().setNow(kNoon);

    XMPSyncApplier::recordResetTombstone("/p/new.CR2");
    const ValueMap stored = *storedTombstones();
    // What remains is the new entry and the one a second short of 30 days. Recording one path also
    // clears out the expired entry and the one without a usable date.
    EXPECT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored.at("/p/new.CR2").asDate(), kNoon);
    EXPECT_EQ(stored.at("/p/young.CR2").asDate(), kNoon - 30 * kDay + std::chrono::seconds(1));

    // Clearing a path that has no tombstone must not write the defaults, as it would notify
    // observers for nothing.
    EXPECT_EQ(defaultsWrites([] { XMPSyncApplier::clearResetTombstone("/p/unknown.CR2"); }), 0u);
    EXPECT_EQ(defaultsWrites([] { XMPSyncApplier::clearResetTombstone("/p/new.CR2"); }), 1u);
    EXPECT_FALSE(XMPSyncApplier::resetTombstoneDate("/p/new.CR2"));
}

TEST_F(KeepingTest, ConflictCopiesAreStampedInUtcAndNeverReplaceOneAnother) {
    ManualClockScope clock;
    // The fraction of a second is dropped from the stamp and the colons of the time become
    // hyphens, giving 09-30-00Z.
    clock.clock().setNow(*platform::parseISO8601("2024-05-01T09:30:00.400Z"));
    const fs::path image = photos / "IMG_0042.CR2";
    writeFile(image, "raw");

    // The clock stands still, so the three copies want the same name. The later ones get -2 and -3
    // instead of replacing the first.
    const auto first = XMPSyncApplier::saveConflictCopy("first", image);
    const auto second = XMPSyncApplier::saveConflictCopy("second", image);
    const auto third = XMPSyncApplier::saveConflictCopy("third", image);
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(first->filename(), "IMG_0042.xmp.conflict-2024-05-01T09-30-00Z");
    EXPECT_EQ(second->filename(), "IMG_0042.xmp.conflict-2024-05-01T09-30-00Z-2");
    EXPECT_EQ(third->filename(), "IMG_0042.xmp.conflict-2024-05-01T09-30-00Z-3");
    EXPECT_EQ(readFile(*first), "first");
    EXPECT_EQ(readFile(*second), "second");

    // The same losing content again, even later, makes no further copy.
    clock.advance(60);
    // A minute later the stamp would be a free name, so it is the comparison of contents that
    // stops the copy. The match is with the second of three files, so looking at just the first or
    // the newest copy would not do.
    EXPECT_FALSE(XMPSyncApplier::saveConflictCopy("second", image));
    std::size_t files = 0;
    // The comparison adds 1 for each entry that is not the photo, so a forgotten temporary file
    // would raise the count above three.
    for (const auto& entry : fs::directory_iterator(photos)) files += entry.path() != image;
    EXPECT_EQ(files, 3u) << "no temporary is left behind";
}

TEST_F(KeepingTest, AConflictCopyThatCannotBeWrittenIsLoggedAndReportedAsNone) {
    // Starts with a value so that the check below proves that the call returned none.
    std::optional<fs::path> copy = fs::path("unset");
    // The folder "missing" is never created, so there is nowhere to write the copy. The failure
    // must come back as an empty result and a log line, not as an exception.
    const auto lines = bufferedLogLines(
        [&] { copy = XMPSyncApplier::saveConflictCopy("doc", dir.path() / "missing" / "IMG.CR2"); });
    EXPECT_FALSE(copy);
    EXPECT_TRUE(contains(lines, "☁️ Sync ↓: conflict copy not saved for IMG.CR2 — "));
}

// Documents between people of a shared folder: the loser's develop settings go into the
// history and the activity list hears of it.
class SharedFolderTest : public DownstreamLibrary {
protected:
    // Filled by the recordActivity hook. The tests drain the main queue before reading it, since
    // the reports arrive that way.
    std::vector<XMPSyncApplier::Hooks::ActivityReport> reports;

    // The zone name is set before the base class sets up, so that the library is built with the
    // shared zone from the start. The hooks come afterwards.
    void SetUp() override {
        zoneName = VTSchema::sharedZoneName(UUID::random());
        DownstreamLibrary::SetUp();
        // These hooks stand in for the account: "_me" is this user, "_anna" has a name, and any
        // other user is shown as "Someone".
        XMPSyncApplier::updateHooks([this](XMPSyncApplier::Hooks& h) {
            h.ownUserRecordName = [] { return std::optional<std::string>("_me"); };
            h.displayName = [](const std::string& user, const std::string&) {
                return user == "_anna" ? std::string("Anna") : std::string("Someone");
            };
            h.recordActivity = [this](const XMPSyncApplier::Hooks::ActivityReport& r) { reports.push_back(r); };
        });
    }

    // The user who last changed the record is what separates another person's edit from our own on
    // a second computer.
    XMPSyncApplier::Incoming fromUser(const AssetRow& row, const std::string& xml, const std::string& user) {
        XMPSyncApplier::Incoming in = incomingFor(row, xml);
        in.modifiedBy = user;
        return in;
    }
};

// The local sidecar is unchanged since the last sync, so no conflict copy is made when the newer
// document replaces it. The history is then the place where the replaced develop settings survive.
TEST_F(SharedFolderTest, AnEditFromAnotherPersonKeepsTheReplacedSettingsInHistory) {
    const std::string mine = sidecarText("2024-05-01T09:00:00Z", 2, "+0.10");
    const std::string annas = sidecarText("2024-05-01T10:00:00Z", 3, "+1.00");
    const AssetRow row = addPhoto("IMG.CR2", "img", digestOf(mine));
    writeFile(photos / "IMG.xmp", mine);
    const fs::path image = photos / "IMG.CR2";

    ASSERT_TRUE(applier->applyIncoming(fromUser(row, annas, "_anna")).get<XMPSyncApplier::Outcome::Wrote>());
    platform::MainQueue::drain();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].kind, XMPSyncApplier::Hooks::ActivityReport::Kind::applied);
    EXPECT_EQ(reports[0].person, "Anna");
    EXPECT_EQ(reports[0].fileName, "IMG.CR2");
    EXPECT_EQ(reports[0].folderName, "Photos");
    EXPECT_EQ(reports[0].revealURL, image);
    EXPECT_TRUE(reports[0].inHistory);
    auto versions = RawEditHistory::versions(image);
    ASSERT_EQ(versions.size(), 1u);
    // No origin means that the version holds this user's own settings. A version taken from
    // someone else carries that person's name.
    EXPECT_FALSE(versions[0].origin);
    EXPECT_EQ(versions[0].payload.sortedJSONData(), XMPSyncApplier::developPayload(mine).sortedJSONData());

    // A newer document with the same develop settings (only the rating differs): nothing to keep.
    const std::string annasRating = sidecarText("2024-05-01T11:00:00Z", 5, "+1.00");
    // The document is newer and gets written and reported. It replaces equal develop settings,
    // though, so no version is added and inHistory is false.
    ASSERT_TRUE(applier->applyIncoming(fromUser(row, annasRating, "_anna")).get<XMPSyncApplier::Outcome::Wrote>());
    platform::MainQueue::drain();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_FALSE(reports[1].inHistory);
    EXPECT_EQ(RawEditHistory::versions(image).size(), 1u);

    // Our own change coming back through the shared zone is nobody's edit.
    const std::string own = sidecarText("2024-05-01T12:00:00Z", 1, "+2.00");
    // This one does change the develop settings, from +1.00 to +2.00, so the missing report comes
    // from the user and not from equal settings.
    ASSERT_TRUE(applier->applyIncoming(fromUser(row, own, "_me")).get<XMPSyncApplier::Outcome::Wrote>());
    platform::MainQueue::drain();
    EXPECT_EQ(reports.size(), 2u);
}

TEST_F(SharedFolderTest, ASetAsideEditIsKeptOnceUnderThePersonsName) {
    const std::string mine = sidecarText("2024-05-01T09:00:00Z", 2, "+0.10");
    const std::string annasOlder = sidecarText("2024-05-01T08:00:00Z", 3, "-0.70");
    // The digest is of a third document, so the local sidecar counts as changed here. The received
    // one is older and loses, and being the loser it goes into the copy and the history.
    const AssetRow row = addPhoto("IMG.CR2", "img", digestOf(sidecarText("2024-04-01T00:00:00Z", 0)));
    writeFile(photos / "IMG.xmp", mine);  // changed here since the last sync
    const fs::path image = photos / "IMG.CR2";

    const auto first = applier->applyIncoming(fromUser(row, annasOlder, "_anna"));
    ASSERT_TRUE(first.get<XMPSyncApplier::Outcome::KeptLocal>());
    const auto copy = first.get<XMPSyncApplier::Outcome::KeptLocal>()->conflictCopy;
    ASSERT_TRUE(copy);
    platform::MainQueue::drain();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].kind, XMPSyncApplier::Hooks::ActivityReport::Kind::setAside);
    // The activity entry leads to the conflict copy while there is a new one, and to the photo
    // itself when none was made, as in the second delivery below.
    EXPECT_EQ(reports[0].revealURL, copy);
    EXPECT_TRUE(reports[0].inHistory);
    auto versions = RawEditHistory::versions(image);
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions[0].origin, "Anna");

    // The same document again: no second copy, no second version.
    const auto again = applier->applyIncoming(fromUser(row, annasOlder, "_anna"));
    ASSERT_TRUE(again.get<XMPSyncApplier::Outcome::KeptLocal>());
    // The first copy already holds this content. Without that check each repeated delivery would
    // add another file.
    EXPECT_FALSE(again.get<XMPSyncApplier::Outcome::KeptLocal>()->conflictCopy);
    platform::MainQueue::drain();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_FALSE(reports[1].inHistory);
    EXPECT_EQ(reports[1].revealURL, image);
    EXPECT_EQ(RawEditHistory::versions(image).size(), 1u);
}

// No document, an empty one and a broken one are treated like a document without develop settings,
// so settings can be compared without handling a failure first.
TEST(DevelopPayload, ADocumentThatIsMissingOrDoesNotParseGivesTheNeutralSettings) {
    const auto neutral = RawDevelopClipboard::Payload{}.sortedJSONData();
    EXPECT_EQ(XMPSyncApplier::developPayload(std::nullopt).sortedJSONData(), neutral);
    EXPECT_EQ(XMPSyncApplier::developPayload("").sortedJSONData(), neutral);
    EXPECT_EQ(XMPSyncApplier::developPayload("<not xml").sortedJSONData(), neutral);
    // Shows that the comparison can fail at all: a real setting gives something other than the
    // neutral payload.
    EXPECT_NE(XMPSyncApplier::developPayload(sidecarText("", 0, "+1.00")).sortedJSONData(), neutral);
}

}  // namespace
}  // namespace vt::test
