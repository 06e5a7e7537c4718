// SPDX-License-Identifier: GPL-3.0-or-later
#include "PushBackWorld.h"

#include "Metadata/DevelopXMP/PayloadXMPConversion.h"
#include "Platform/Foundation/ISO8601.h"
#include "SharedFolders/PushBack/PushedSidecarFields.h"

#include <gtest/gtest.h>

namespace vt::test {
namespace {

using pushback::sidecarText;
using Permission = cloud::ShareParticipant::Permission;
using Kind = SharedFolderActivity::Kind;
namespace F = VTSchema::AssetField;

// Checks how edits made on a participant's local copy of a shared folder travel back to the
// owner's record, and what happens when both sides wrote. The first tests cover the sidecar fields
// alone. The typed ones build a PushBackWorld, share a photo, edit its sidecar or history, and
// call settle() before comparing the owner's record, the local file, the catalogue, the save
// counts and the log. Pushes run on other threads, so an assertion made before settle() would race
// with them. The date helper dereferences its parse result unchecked, so it must be given valid
// ISO 8601 text.
Date at(const std::string& text) { return *platform::parseISO8601(text); }

// ---- The record fields a sidecar sets

TEST(PushedSidecarFieldsTests, RatingsAreTrimmedClampedAndOnlyTakenWhenTheyAreIntegers) {
    // Out-of-range integers are clamped to 0...5, so "-1" gives 0 and "7" gives 5. The row of
    // twenty nines does not fit in 64 bits and must still give 5, so overflow counts as too large,
    // not as unreadable. No value means there is no rating to take, which differs from a rating of
    // 0.
    const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
        {"-1", 0}, {"7", 5}, {" 3 ", 3}, {"\n2\r\n", 2}, {"+4", 4}, {"0", 0}, {"99999999999999999999", 5},
        {"x", std::nullopt}, {"3.5", std::nullopt}, {"+-1", std::nullopt}, {" ", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [rating, expected] : cases) {
        SCOPED_TRACE("rating \"" + rating + "\"");
        // The empty case writes no attribute at all.
        EXPECT_EQ(PushedSidecarFields::rating(sidecarText("2025-05-01T10:00:00Z", rating)), expected);
    }
}

// Writes twice to the same record, first with every attribute present and then with hardly any, so
// that the second write shows which fields are cleared and which survive.
TEST(PushedSidecarFieldsTests, MissingAttributesClearTheirFieldsButLeaveTheRating) {
    cloud::Record record(VTSchema::RecordType::asset, cloud::RecordID("asset-X"));
    record.set(F::fileName, std::string("IMG_0042.CR3"));
    PushedSidecarFields::write(record, sidecarText("2025-05-01T10:00:00Z", "4", "Red"), std::string("DEVICE"));
    EXPECT_EQ(*record.get<std::int64_t>(F::rating), 4);
    EXPECT_EQ(*record.get<std::string>(F::label), "Red");
    EXPECT_EQ(*record.get<Date>(F::xmpModifiedAt), at("2025-05-01T10:00:00Z"));
    EXPECT_EQ(*record.get<std::string>(F::xmpWriterDevice), "DEVICE");

    // The empty date, the label left out, the unreadable rating and the missing writer device each
    // exercise one field on the second write.
    const std::string bare = sidecarText("", "not a number");
    PushedSidecarFields::write(record, bare, std::nullopt);
    EXPECT_EQ(*record.get<std::string>(F::xmpContent), bare);
    // The 4 comes from the first write: an unreadable rating leaves the earlier one standing,
    // while label, date and device are removed below.
    EXPECT_EQ(*record.get<std::int64_t>(F::rating), 4);
    EXPECT_EQ(record.field(F::label), nullptr);
    EXPECT_EQ(record.field(F::xmpModifiedAt), nullptr);
    EXPECT_EQ(record.field(F::xmpWriterDevice), nullptr);
    // The file name is not part of the sidecar, so neither write may touch it.
    EXPECT_EQ(*record.get<std::string>(F::fileName), "IMG_0042.CR3");
}

// ---- Two users on one server: A owns the folder, B edits its local copy

template <class Server>
class PushBackTests : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so save counts and device log lines start
    // from nothing every time.
    PushBackWorld<Server> world;
    // The text both sides hold at the start. It is dated 1 May, so the later dates used in the
    // tests' edits count as newer than the last exchange.
    const std::string original = sidecarText("2025-05-01T10:00:00Z", "1");

    // A failed assertion here makes GoogleTest skip the test body, which matters because the
    // device is null when a server could not be opened.
    void SetUp() override {
        ASSERT_TRUE(world.ready());
        // Conflict copies carry this time in their names, so it has to be fixed for a test to
        // expect an exact file name.
        world.device->clock->setNow(at("2025-05-03T14:05:09Z"));
    }
    std::string assetRecordName() const { return VTAssetID::assetRecordName(world.folder.assetID); }
    std::string historyRecordName() const { return VTAssetID::historyRecordName(world.folder.assetID); }
    // Log lines name a photo by the first eight characters of its ID, and the expected lines are
    // built from the same prefix.
    std::string shortID() const { return world.folder.assetID.string().substr(0, 8); }
};

// Every typed test runs once for each server type in the list. The fixture is therefore a
// dependent base, which is why the tests reach its members through this-> and write "template
// get".
TYPED_TEST_SUITE(PushBackTests, cloud::test::BackendServers);

// Sends three edits in a row through the whole path and checks after each that the owner's record,
// the participant's catalogue and the log agree.
TYPED_TEST(PushBackTests, RatingsLabelDateAndDeviceReachTheOwnersRecord) {
    auto& world = this->world;
    ASSERT_TRUE(world.shareAndCopy(Permission::readWrite, this->original, true));
    const auto preview = pushback::previewOf(world.participant(), world.entry);
    const std::string device = world.store->deviceUUID()->string();
    struct Case {
        std::string rating;
        std::int64_t expected;
        std::filesystem::path noted;
    };
    // Notes for the sidecar, for a sidecar named after the whole preview name and for the
    // preview itself all reach the photo.
    const std::vector<Case> cases = {
        {"-1", 0, pushback::sidecarOf(world.participant(), world.entry)},
        {"7", 5, preview.string() + ".xmp"},
        {" 3 ", 3, preview},
    };
    int minute = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE("rating \"" + c.rating + "\"");
        // Each case is dated a minute after the one before, 10:01, 10:02 and 10:03, so each text
        // is newer than what the owner holds. The single digit appended after "10:0" allows for
        // nine cases at most.
        const std::string date = "2025-05-02T10:0" + std::to_string(++minute) + ":00Z";
        const std::string text = sidecarText(date, c.rating, "Red");
        world.edit(text, c.noted);
        world.settle();
        auto record = world.ownerAsset();
        ASSERT_TRUE(record);
        EXPECT_EQ(*record->template get<std::string>(F::xmpContent), text);
        EXPECT_EQ(*record->template get<std::int64_t>(F::rating), c.expected);
        EXPECT_EQ(*record->template get<std::string>(F::label), "Red");
        EXPECT_EQ(*record->template get<Date>(F::xmpModifiedAt), at(date));
        EXPECT_EQ(*record->template get<std::string>(F::xmpWriterDevice), device);
        const auto asset = pushback::catalogAsset(world.participant(), world.folder.assetID);
        EXPECT_EQ(asset->xmpDigest, VTXMPDocument(text).digest());
        // The catalogue must take over the tag the save produced, so that it describes the record
        // as the server now has it.
        EXPECT_EQ(asset->changeTag, record->recordChangeTag());
        EXPECT_EQ(world.logged("🤝 Shared: XMP edit of " + this->shortID() + " sent to the owner (digest " +
                               VTXMPDocument(text).digest().substr(0, 12) + ")"),
                  1u);
    }
    // One save for each of the three cases: none was sent twice and none needed a second try.
    EXPECT_EQ(world.gate->saves(this->assetRecordName()), 3);

    // The same text noted again, and a file outside every copy, send nothing.
    world.participant().noteSidecarChanged(pushback::sidecarOf(world.participant(), world.entry));
    // This path lies in the test's own directory but belongs to no local copy, so the note has no
    // photo to lead to.
    world.participant().noteSidecarChanged(world.dir.path() / "elsewhere" / "IMG_0042.xmp");
    world.settle();
    EXPECT_EQ(world.gate->saves(this->assetRecordName()), 3);
    EXPECT_TRUE(pushback::conflictCopies(world.participant(), world.entry).empty());
}

// The owner's text of 3 May meets a participant's edit of 2 May. The newer date wins on both
// sides, and the losing text must survive locally as a conflict copy and as a history version.
TYPED_TEST(PushBackTests, WithTheOwnersNewerTextTheParticipantYields) {
    auto& world = this->world;
    ASSERT_TRUE(world.shareAndCopy(Permission::readWrite, this->original, true));
    // The last argument differs between the two texts, +1.00 here and +2.00 below, which makes the
    // develop settings differ and so brings the history into play.
    const std::string owners = sidecarText("2025-05-03T09:00:00Z", "5", "", "+1.00");
    ASSERT_TRUE(pushback::ownerEdits(world.owner(), world.folder, owners));
    const std::string mine = sidecarText("2025-05-02T10:00:00Z", "2", "", "+2.00");
    world.edit(mine);
    world.settle();

    EXPECT_EQ(world.ownerText(), owners);
    EXPECT_EQ(world.localText(), owners);
    const auto copies = pushback::conflictCopies(world.participant(), world.entry);
    ASSERT_EQ(copies.size(), 1u);
    // The stamp is the device clock's time from SetUp, not a date from either sidecar. Its colons
    // become hyphens, so 14:05:09 reads 14-05-09.
    EXPECT_EQ(copies[0].filename(), "IMG_0042.xmp.conflict-2025-05-03T14-05-09Z");
    EXPECT_EQ(pushback::readText(copies[0]), mine);
    // The develop settings differed: the user's go into the photo's history.
    EXPECT_EQ(RawEditHistory::versions(pushback::previewOf(world.participant(), world.entry)).size(), 1u);
    const auto events = world.events(Kind::superseded);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].inHistory);
    EXPECT_EQ(events[0].person, "Anna");
    EXPECT_EQ(pushback::catalogAsset(world.participant(), world.folder.assetID)->xmpDigest, VTXMPDocument(owners).digest());
    EXPECT_EQ(world.logged("🤝 Shared: " + this->shortID() + " — the owner's version is newer, "
                           "theirs is kept and mine set aside"),
              1u);
    // The participant yields after reading the owner's record, before any save is tried, so even
    // the count of attempts stays at zero.
    EXPECT_EQ(world.gate->saves(this->assetRecordName()), 0);

    // The note of the owner's text written here sends nothing back.
    world.participant().noteSidecarChanged(pushback::sidecarOf(world.participant(), world.entry));
    world.settle();
    EXPECT_EQ(world.gate->saves(this->assetRecordName()), 0);
}

// Holds the first push just before its save and lets both users write meanwhile. The dates run
// 10:00 for B's first text, 11:00 for A's and 12:00 for B's last, so B's last text has to end up
// on both sides.
TYPED_TEST(PushBackTests, AnEditDuringAPushAndARaceWithTheOwnerLoseNothing) {
    auto& world = this->world;
    ASSERT_TRUE(world.shareAndCopy(Permission::readWrite, this->original, true));
    PushPause pause;
    // The step has to be in place before the edit, as the push may start as soon as the edit is
    // noted.
    world.gate->beforeNextSave(this->assetRecordName(), pause.step());
    world.edit(sidecarText("2025-05-02T10:00:00Z", "2"));
    // From here on the pushing thread stands inside the save with its request already built, so
    // whatever is written next comes too late for that request.
    pause.reached.get_future().wait();

    // While B's first text is on its way: A saves a newer text, and B edits once more.
    ASSERT_TRUE(pushback::ownerEdits(world.owner(), world.folder, sidecarText("2025-05-02T11:00:00Z", "4")));
    const std::string last = sidecarText("2025-05-02T12:00:00Z", "3", "Green");
    world.edit(last);
    // The empty block waits its turn on the participant's queue, so the note of the last text is
    // taken in before the held save goes on. Without it the test could release the push too early
    // and miss the overlap.
    world.participant().work()->sync([] {});
    pause.released.set_value();
    world.settle();

    EXPECT_EQ(world.ownerText(), last);
    EXPECT_EQ(*world.ownerAsset()->template get<std::int64_t>(F::rating), 3);
    EXPECT_EQ(world.localText(), last);
    EXPECT_EQ(pushback::catalogAsset(world.participant(), world.folder.assetID)->xmpDigest, VTXMPDocument(last).digest());
    // Only the first save collides, with A's text of 11:00. The second attempt carries on from the
    // record as A left it, so the line appears once.
    EXPECT_EQ(world.logged("🤝 Shared: " + this->shortID() + " — the record changed underneath, trying again"), 1u);
    // The owner's text lost against B's last one; B's first text was B's own to replace.
    EXPECT_TRUE(pushback::conflictCopies(world.participant(), world.entry).empty());
    EXPECT_TRUE(world.events(Kind::superseded).empty());
}

// Lets something happen to the record between the push's decision and its save, and checks that
// the push decides afresh from the new state instead of overwriting it or giving up.
TYPED_TEST(PushBackTests, ARecordChangedUnderThePushIsDecidedAgain) {
    auto& world = this->world;
    ASSERT_TRUE(world.shareAndCopy(Permission::readWrite, this->original, true));
    const std::string mine = sidecarText("2025-05-02T10:00:00Z", "2");
    const std::string newer = sidecarText("2025-05-02T11:00:00Z", "4", "", "+3.00");
    struct Case {
        std::string name;
        // Runs on the pushing thread, just before the save is forwarded to the server.
        std::function<void()> race;
        std::string ownerEnds;
        std::string localEnds;
        // Counts attempts, refused ones included. A retry that sends the text again makes 2. It
        // stays at 1 when the second look finds the same text there already, or a newer one to
        // yield to.
        int saves;
        bool setAside;
    };
    // The third case injects its error from within the step. The fault layer sits below the gate,
    // so the error hits the very save that is waiting, and the retry then goes through.
    const std::vector<Case> cases = {
        {"older owner text", [&] { pushback::ownerEdits(world.owner(), world.folder, sidecarText("2025-05-02T09:00:00Z", "5")); },
         mine, mine, 2, false},
        {"the same text", [&] { pushback::ownerEdits(world.owner(), world.folder, mine); }, mine, mine, 1, false},
        {"a refusal without the server's record",
         [&] { world.faults->injectForItem(cloud::FaultInjectingBackend::Operation::modifyRecords, this->assetRecordName(), {14, "changed", std::nullopt}); },
         mine, mine, 2, false},
        {"newer owner text", [&] { pushback::ownerEdits(world.owner(), world.folder, newer); }, newer, newer, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Back to the original on both sides, as last exchanged.
        ASSERT_TRUE(pushback::ownerEdits(world.owner(), world.folder, this->original));
        // An earlier case may have left the digest of the same edit in the catalogue. Noting that
        // text again would then count as already exchanged and send nothing, so the digest goes
        // back to the original's.
        world.participant().work()->sync([&] {
            auto located = world.participant().locateAsset(world.folder.assetID);
            auto& asset = world.participant().catalog().folders[located->first].assets.at(located->second);
            asset.xmpDigest = VTXMPDocument(this->original).digest();
        });
        // The world is shared by all the cases, so saves and conflict copies add up and each case
        // compares differences.
        const int savesBefore = world.gate->saves(this->assetRecordName());
        const std::size_t copiesBefore = pushback::conflictCopies(world.participant(), world.entry).size();
        world.gate->beforeNextSave(this->assetRecordName(), c.race);
        world.edit(mine);
        world.settle();

        auto record = world.ownerAsset();
        EXPECT_EQ(world.ownerText(), c.ownerEnds);
        EXPECT_EQ(world.localText(), c.localEnds);
        EXPECT_EQ(world.gate->saves(this->assetRecordName()) - savesBefore, c.saves);
        const auto asset = pushback::catalogAsset(world.participant(), world.folder.assetID);
        EXPECT_EQ(asset->xmpDigest, VTXMPDocument(c.localEnds).digest());
        EXPECT_EQ(asset->changeTag, record->recordChangeTag());
        EXPECT_EQ(pushback::conflictCopies(world.participant(), world.entry).size() - copiesBefore, c.setAside ? 1u : 0u);
    }
    // Only the last case, with the newer owner text, sets the participant's edit aside.
    EXPECT_EQ(world.events(Kind::superseded).size(), 1u);
}

// Follows edit history instead of sidecar text: the owner's versions and the local ones are merged
// in a single record, which is saved only when the local side has something to add.
TYPED_TEST(PushBackTests, TheOwnersHistoryRecordHoldsTheUnionAndNothingIsSavedTwice) {
    auto& world = this->world;
    ASSERT_TRUE(world.shareAndCopy(Permission::readWrite, this->original, true));
    const std::string payload = RawDevelopClipboard::payloadFromXMP(std::nullopt).sortedJSONData().value();
    ASSERT_TRUE(pushback::ownerSavesHistory(world.owner(), world.folder,
                                            {VTHistoryVersion{at("2025-04-30T08:00:00Z"), "Anna", payload}}));
    // Connects the history to the participant service, so that recording a version starts a push
    // without the test noting it by hand.
    RawEditHistory::setHistoryChangedHook([&world](const UUID& id) { world.participant().noteHistoryChanged(id); });
    const auto preview = pushback::previewOf(world.participant(), world.entry);
    // Versions are recorded on the history queue, so a call returns before its version exists. The
    // callers flush that queue before they rely on it.
    auto recordVersion = [&](const std::string& when) {
        RawEditHistory::queue()->async([preview, when] {
            RawEditHistory::record(preview, at(when), RawDevelopClipboard::payloadFromXMP(std::nullopt), std::nullopt);
        });
    };
    recordVersion("2025-05-01T08:00:00Z");
    recordVersion("2025-05-01T09:00:00Z");
    // settle() waits for the pushes first and for this queue second. Without this flush it could
    // find no push to wait for while both versions are still queued.
    RawEditHistory::queue()->sync([] {});
    world.settle();

    auto history = pushback::ownerHistory(world.owner(), world.folder);
    ASSERT_TRUE(history);
    // One version from the owner and two recorded here.
    EXPECT_EQ(history->versions.size(), 3u);
    // At least one line, not an exact count, because the two versions may go up together or in
    // separate pushes.
    EXPECT_GE(world.logged("🤝 Shared: history of " + this->shortID() + " sent to the owner ("), 1u);
    const int saves = world.gate->saves(this->historyRecordName());

    // Every local version is there already: nothing is saved or logged.
    const std::size_t lines = world.device->logged().size();
    world.participant().noteHistoryChanged(world.folder.assetID);
    world.settle();
    EXPECT_EQ(world.gate->saves(this->historyRecordName()), saves);
    EXPECT_EQ(world.device->logged().size(), lines);

    // A version recorded while a push runs goes up when it ends.
    PushPause pause;
    world.gate->beforeNextSave(this->historyRecordName(), pause.step());
    recordVersion("2025-05-01T10:00:00Z");
    pause.reached.get_future().wait();
    recordVersion("2025-05-01T11:00:00Z");
    // First the history queue, so the 11:00 version is recorded and announced, then the
    // participant's queue, so the announcement is taken in. Only after both may the held push go
    // on.
    RawEditHistory::queue()->sync([] {});
    world.participant().work()->sync([] {});
    pause.released.set_value();
    world.settle();
    history = pushback::ownerHistory(world.owner(), world.folder);
    ASSERT_TRUE(history);
    EXPECT_EQ(history->versions.size(), 5u);
    // The held push carries the three earlier versions and the 10:00 one. The 11:00 version came
    // too late for it and brings the total to five in a further push.
    EXPECT_EQ(world.logged("🤝 Shared: history of " + this->shortID() + " sent to the owner (4 versions)"), 1u);
}

// Covers two lines of refusal: the catalogue's read-only mark stops an edit before it is sent, and
// the server rejects one that the catalogue wrongly lets through.
TYPED_TEST(PushBackTests, AReadOnlyParticipantsEditIsRefused) {
    auto& world = this->world;
    ASSERT_TRUE(world.shareAndCopy(Permission::readOnly, this->original, false));
    const std::string refusedLine = "🤝 Shared: “IMG_0042.CR3” changed but the share is READ ONLY — "
                                    "not sent up (and the edit should not have got through: see XMPWriteGuard)";
    world.edit(sidecarText("2025-05-02T10:00:00Z", "4"));
    world.settle();
    world.edit(sidecarText("2025-05-02T11:00:00Z", "5"));
    // A history change on a read-only copy is dropped quietly: the two refusals counted below both
    // come from the sidecar edits.
    world.participant().noteHistoryChanged(world.folder.assetID);
    world.settle();
    EXPECT_EQ(world.logged(refusedLine), 2u);
    auto refused = world.events(Kind::refused);
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0].fileName, "IMG_0042.CR3");
    EXPECT_EQ(refused[0].folderName, "Trip");
    EXPECT_FALSE(refused[0].person);
    EXPECT_EQ(world.gate->saves(this->assetRecordName()), 0);
    EXPECT_EQ(world.gate->saves(this->historyRecordName()), 0);
    EXPECT_EQ(world.ownerText(), this->original);

    // A catalogue that still says read-write: the back end refuses the write itself.
    world.participant().work()->sync([&] {
        for (auto& entry : world.participant().catalog().folders) entry.canEdit = true;
    });
    world.edit(sidecarText("2025-05-02T12:00:00Z", "2"));
    world.settle();
    // The gate counts the attempt before the server answers, so a rejected write shows up as one
    // save while the owner's text stays as it was.
    EXPECT_EQ(world.gate->saves(this->assetRecordName()), 1);
    EXPECT_EQ(world.ownerText(), this->original);
    EXPECT_EQ(world.logged("🤝 Shared: " + this->shortID() +
                           " — the cloud store refused the write (read-only permission). Reading the permissions again."),
              1u);
    // Two refusals decided locally and one that came from the server.
    EXPECT_EQ(world.events(Kind::refused).size(), 3u);
    // The permissions were read again: the copy is read-only once more, so the next edit is
    // refused here rather than sent.
    world.participant().work()->sync([&] {
        for (const auto& entry : world.participant().catalog().folders) EXPECT_FALSE(entry.canEdit) << entry.displayName;
    });
    EXPECT_EQ(world.logged("— permission READ ONLY"), 1u);
    // Not synchronised: the next note tries again.
    EXPECT_EQ(pushback::catalogAsset(world.participant(), world.folder.assetID)->xmpDigest,
              VTXMPDocument(this->original).digest());
}

// The folder belongs to another device of the same user, so pushes go to B's private database and
// not through a share. The test then deletes the record to show that a later edit does not bring
// it back.
TYPED_TEST(PushBackTests, ADeviceFolderGoesBackThroughThePrivateDatabaseAndADeletedRecordIsNotMadeAgain) {
    auto& world = this->world;
    ASSERT_TRUE(world.deviceFolderAndCopy(this->original));
    auto database = world.bob->privateCloudDatabase();
    const cloud::RecordID id(this->assetRecordName(), world.folder.zone);
    // A record without text takes the local one without comparing, even one without a date.
    auto textless = pushback::ownerRecord(*database, id);
    ASSERT_TRUE(textless);
    // Taking the text off the server's record leaves nothing to compare dates with, which is the
    // only reason the undated edit below can win.
    textless->remove(F::xmpContent);
    cloud::ModifyRequest clearing;
    clearing.recordsToSave = {*textless};
    ASSERT_FALSE(database->modifyRecordsBlocking(clearing).error);
    const std::string text = sidecarText("", "4");
    world.edit(text);
    world.settle();
    auto record = pushback::ownerRecord(*database, id);
    ASSERT_TRUE(record);
    EXPECT_EQ(*record->template get<std::string>(F::xmpContent), text);
    EXPECT_EQ(record->field(F::xmpModifiedAt), nullptr);
    // Copies from a device have their own log wording, with a different prefix from that of shared
    // folders.
    EXPECT_EQ(world.logged("📱 From device: XMP edit of " + this->shortID() + " sent back to the device (digest " +
                           VTXMPDocument(text).digest().substr(0, 12) + ")"),
              1u);

    cloud::ModifyRequest deletion;
    deletion.recordIDsToDelete = {id};
    ASSERT_FALSE(database->modifyRecordsBlocking(deletion).error);
    world.edit(sidecarText("2025-05-02T11:00:00Z", "5"));
    world.settle();
    // Only the start of the line is matched, so the reason that follows the dash is left open.
    EXPECT_EQ(world.logged("🤝 Shared: edit of " + this->shortID() + " not sent — "), 1u);
    EXPECT_FALSE(pushback::ownerRecord(*database, id));
}

}  // namespace
}  // namespace vt::test
