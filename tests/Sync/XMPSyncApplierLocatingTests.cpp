// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the local photo of a received document, and never writing outside the library.
#include "DownstreamTestLibrary.h"

namespace vt::test {
namespace {

// Every document the tests in this group deliver has this text, so a sidecar found with it shows
// which photo the locator chose.
const std::string kDocument = sidecarText("2024-05-01T10:00:00Z", 4);

using LocatingTest = DownstreamLibrary;

// A document for a photo this computer has no row for, at the sender's root and path.
XMPSyncApplier::Incoming unknownPhoto(const std::string& root, const std::string& relative,
                                      const std::string& fingerprint) {
    XMPSyncApplier::Incoming in;
    // A random ID matches no row, which leaves the sender's path and the fingerprint as the ways
    // to find the photo.
    in.assetID = UUID::random();
    in.macRootPath = root;
    in.relativePath = relative;
    in.fingerprint = fingerprint;
    // The library's own zone reaches every enrolled folder, so the zone check does not interfere
    // where a test is about paths or fingerprints. Tests about shared folders replace it.
    in.zoneName = VTSchema::libraryZoneName;
    in.xml = kDocument;
    return in;
}

// The received root and path are the sender's words and must be checked before any file is
// touched. The cases go out of the enrolled folder by parent steps, by an absolute path, by a root
// that is relative or not enrolled, and by a symbolic link.
TEST_F(LocatingTest, TheSendersPathNeverLeadsOutOfTheEnrolledFolders) {
    // Decoys whose content is the record's, so only the path rule keeps them safe.
    const std::string decoy = "the photo's bytes";
    const std::string fingerprint = VTFingerprint::ofData(decoy);
    writeFile(dir.path() / ".bashrc", decoy);
    writeFile(dir.path() / "Outside" / "IMG_0001.CR2", decoy);
    fs::create_directory_symlink(dir.path() / "Outside", photos / "Linked");
    // Compared at the end, so a sidecar written beside any decoy shows up even at a place the test
    // does not name.
    const auto before = snapshot(dir.path());

    struct Case {
        std::string root;
        std::string relative;
    };
    // The photo folder lies two levels below the test directory, so "../../.bashrc" points exactly
    // at the decoy. The link cases have no parent step in them and are caught only when the real
    // location is looked at.
    const std::vector<Case> cases = {
        {photos.string(), "../../.bashrc"},
        {(photos / "Sub").string(), "../../../.bashrc"},
        {photos.string(), (dir.path() / ".bashrc").string()},
        {photos.string() + "/../..", ".bashrc"},
        {"relative/root", "IMG_0001.CR2"},
        {(dir.path() / "Outside").string(), "IMG_0001.CR2"},  // exists, but in no enrolled folder
        {photos.string(), "Linked/IMG_0001.CR2"},              // a link out of the enrolled folder
        {photos.string(), "./Linked/IMG_0001.CR2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.root + " + " + c.relative);
        const Outcome outcome = applier->applyIncoming(unknownPhoto(c.root, c.relative, fingerprint));
        ASSERT_TRUE(outcome.get<Outcome::Skipped>());
        // A refused path gives the same reason as a photo that is simply not here.
        EXPECT_EQ(outcome.get<Outcome::Skipped>()->reason, c.relative + " is not on this computer");
    }
    EXPECT_EQ(snapshot(dir.path()), before);
}

// A name at the right place proves nothing, since cameras reuse file names. The content's
// fingerprint has to match the record before the file is used.
TEST_F(LocatingTest, AFileAtTheSendersPathIsUsedOnlyWhenItIsTheSamePhoto) {
    writeFile(photos / "Trip" / "IMG_0001.CR2", "another photo with this name");
    const Outcome other = applier->applyIncoming(
        unknownPhoto(photos.string(), "Trip/IMG_0001.CR2", VTFingerprint::ofData("the photo's bytes")));
    EXPECT_TRUE(other.get<Outcome::Skipped>());
    EXPECT_FALSE(fs::exists(photos / "Trip" / "IMG_0001.xmp"));

    // The same path below this computer's own root, holding the record's photo: written,
    // with no row to update (the subfolder was never scanned).
    writeFile(photos / "Trip" / "IMG_0002.CR2", "the photo's bytes");
    Outcome same;
    const auto lines = bufferedLogLines([&] {
        same = applier->applyIncoming(
            unknownPhoto(photos.string(), "Trip/IMG_0002.CR2", VTFingerprint::ofData("the photo's bytes")));
    });
    const auto* wrote = same.get<Outcome::Wrote>();
    ASSERT_TRUE(wrote);
    // The sidecar is written even though there is no row, so the result has no asset ID to report.
    EXPECT_FALSE(wrote->assetID);
    EXPECT_EQ(readFile(photos / "Trip" / "IMG_0002.xmp"), kDocument);
    EXPECT_TRUE(contains(lines, "IMG_0002.CR2 has no row in the local database (a folder never enrolled)"));
}

// The received ID is random, yet the path leads to a file that has a row. The locator must return
// that row as well, or the write would go ahead without updating it.
TEST_F(LocatingTest, TheSendersPathFindsTheRowOfTheFileThere) {
    const AssetRow row = addPhoto("IMG_0003.CR2", "photo three");
    XMPSyncApplier::Incoming in = unknownPhoto(photos.string(), "IMG_0003.CR2", row.fingerprint);
    const auto found = applier->locateLocalFile(in);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->imageURL, photos / "IMG_0003.CR2");
    EXPECT_EQ(found->row, row);
}

// Four rows share one fingerprint, and the sender's root does not exist here, so the fingerprint
// is the last way left. A file that is gone or has been edited is passed over, and one that
// matches is enough.
TEST_F(LocatingTest, TheFingerprintFallbackTakesTheFirstFileThatStillMatches) {
    const std::string contents = "the photo's bytes";
    const AssetRow gone = addPhoto("A_gone.CR2", contents);
    fs::remove(photos / "A_gone.CR2");
    const AssetRow changed = addPhoto("B_changed.CR2", contents);
    // The row still holds the old fingerprint, so the locator has to take the fingerprint of the
    // file as it is now and not rely on the row.
    writeFile(photos / "B_changed.CR2", "edited since the scan");
    const AssetRow match = addPhoto("C_match.CR2", contents);
    addPhoto("D_match_too.CR2", contents);

    XMPSyncApplier::Incoming in = unknownPhoto("/Users/someone/Pictures", "Elsewhere/IMG.CR2", match.fingerprint);
    const Outcome outcome = applier->applyIncoming(in);
    const auto* wrote = outcome.get<Outcome::Wrote>();
    ASSERT_TRUE(wrote);
    EXPECT_EQ(wrote->imageURL, photos / "C_match.CR2");
    EXPECT_EQ(wrote->assetID, match.assetID);
    EXPECT_EQ(rowOf(match.assetID)->xmpDigest, digestOf(kDocument));
    EXPECT_FALSE(fs::exists(photos / "B_changed.xmp"));
    EXPECT_FALSE(fs::exists(photos / "D_match_too.xmp"));
    // A candidate that was passed over must not get the digest of a document it never received.
    EXPECT_EQ(rowOf(changed.assetID)->xmpDigest, "");
    (void)gone;
}

// The asset ID is tried first, and the row it finds supplies the path. A photo renamed here is
// still found, and the sender's path, which would be refused by itself, plays no part.
TEST_F(LocatingTest, ThePhotosOwnRowWinsOverTheSendersPath) {
    const AssetRow row = addPhoto("Renamed.CR2", "photo");
    XMPSyncApplier::Incoming in = incomingFor(row, kDocument);
    in.macRootPath = photos.string();
    in.relativePath = "../../.bashrc";  // ignored: the row names the file
    const auto found = applier->locateLocalFile(in);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->imageURL, photos / "Renamed.CR2");
}

// A record whose photo is not here is remembered; a scan that brings a photo with its content
// (and only such a scan) marks it for a recheck; its photo found, or its record deleted, it is
// forgotten.
TEST_F(LocatingTest, ARecordWhosePhotoIsNotHereIsRememberedUntilItsPhotoArrives) {
    const std::string contents = "the photo's bytes";
    const XMPSyncApplier::Incoming missed = unknownPhoto("/Users/someone/Pictures", "IMG.CR2", VTFingerprint::ofData(contents));
    // No scan below brings this photo, so its record stays remembered until it is deleted.
    const XMPSyncApplier::Incoming deleted = unknownPhoto("/Users/someone/Pictures", "Other.CR2", "other fingerprint");
    ASSERT_TRUE(applier->applyIncoming(missed).get<Outcome::Skipped>());
    ASSERT_TRUE(applier->applyIncoming(deleted).get<Outcome::Skipped>());
    // Gives -1 when the store cannot be read, so that a failure does not pass for an empty list.
    const auto missedCount = [&] {
        auto count = store->withOpenStore([](VTSyncStoreLite& lite) { return lite.missedRecordCount(); });
        return count ? *count : -1;
    };
    EXPECT_EQ(missedCount(), 2);
    // Remembered is not the same as marked: a record waits for a scan to bring its photo before it
    // is looked at again.
    EXPECT_TRUE(store->missedRecordsToRecheck()->empty());

    // Puts one file on disk and reports it to the store the way a scan would. It returns how many
    // remembered records this scan newly marked for a recheck, or -1 on failure.
    const auto scan = [&](const std::string& name, const std::string& bytes, std::int64_t change) {
        ScanDelta delta;
        delta.folder = {folderID, photos.string(), "Photos", "Photos", zoneName};
        ScanEntry entry;
        // The ID differs from the record's on purpose: a newly scanned photo gets its own ID, so
        // the fingerprint is the link between the two.
        entry.row.assetID = UUID::random();
        entry.row.folderID = folderID;
        entry.row.rootPath = photos.string();
        entry.row.relativePath = name;
        entry.row.fingerprint = VTFingerprint::ofData(bytes);
        entry.changes.rawValue = change;
        delta.entries.push_back(entry);
        // The file must really exist with these bytes, because the later delivery looks for it on
        // disk.
        writeFile(photos / name, bytes);
        auto counts = store->applyScanDelta(delta);
        return counts ? counts->recordsToRecheck : -1;
    };
    EXPECT_EQ(scan("Unrelated.CR2", "other bytes", ScanChange::newAsset), 0);
    // The content is the record's, but the scan reports a changed sidecar and not a new photo, so
    // nothing is marked.
    EXPECT_EQ(scan("Sidecar only.CR2", contents, ScanChange::xmp), 0);
    EXPECT_EQ(scan("IMG copy.CR2", contents, ScanChange::newAsset), 1);
    EXPECT_EQ(scan("IMG copy 2.CR2", contents, ScanChange::newAsset), 0) << "already marked";
    const auto marked = store->missedRecordsToRecheck();
    ASSERT_TRUE(marked);
    // Just the record whose content arrived is marked, with its ID, zone and fingerprint. The
    // other one is remembered but not listed.
    EXPECT_EQ(*marked, (std::vector<VTSyncStoreLite::MissedRecord>{{missed.assetID, zoneName, missed.fingerprint}}));

    // The same document that was skipped before now finds a photo by its fingerprint. The
    // successful write removes the record from the list, and the count drops from 2 to 1.
    EXPECT_TRUE(applier->applyIncoming(missed).get<Outcome::Wrote>());
    EXPECT_EQ(missedCount(), 1);
    applier->applyDeletions({cloud::RecordID(VTAssetID::assetRecordName(deleted.assetID), cloud::ZoneID(zoneName))},
                            cloud::DatabaseScope::privateScope);
    // An empty block run synchronously on the applier's queue waits for the deletion queued before
    // it, so the count below is not read too early.
    applier->queue()->sync([] {});
    EXPECT_EQ(missedCount(), 0);
}

// The owner's library with a shared folder "Shared" beside the enrolled "Photos": anyone who
// may write to the shared folder's zone sends documents that must stay inside "Shared".
class ShareZoneTest : public DownstreamLibrary {
protected:
    fs::path shared;
    // Must stay above sharedZone, which is made from it: members are initialized in the order they
    // are declared.
    UUID sharedFolderID = UUID::random();
    std::string sharedZone = VTSchema::sharedZoneName(sharedFolderID);

    // The base class goes first because the directory and the store used here come from it. The
    // folder row ties the path of "Shared" to its zone, and that is what the zone check goes by.
    void SetUp() override {
        DownstreamLibrary::SetUp();
        fs::create_directories(dir.path() / "Library" / "Shared");
        // The canonical path has its links resolved, so it can be compared with resolved photo
        // paths even where the temporary directory is itself reached through a link.
        shared = fs::canonical(dir.path() / "Library" / "Shared");
        VTSyncStoreLite::FolderRow folder{sharedFolderID, shared.string(), "Shared", "Shared", sharedZone};
        ASSERT_TRUE(store->withOpenStore([&](VTSyncStoreLite& lite) { return lite.upsertFolder(folder); }));
    }

    // Adds a photo with its row in the shared folder. The fingerprint comes from the same bytes
    // that go into the file, as a mismatch would make the locator pass the photo over.
    AssetRow addSharedPhoto(const std::string& name, const std::string& contents) {
        writeFile(shared / name, contents);
        AssetRow row;
        row.assetID = UUID::random();
        row.folderID = sharedFolderID;
        row.relativePath = name;
        row.rootPath = shared.string();
        row.byteSize = static_cast<std::int64_t>(contents.size());
        row.fingerprint = VTFingerprint::ofData(contents);
        // EXPECT is used because a googletest ASSERT cannot stand in a function that returns a
        // value.
        EXPECT_TRUE(store->upsertAsset(row));
        return row;
    }

    // A participant's document naming a photo only one way: the other ways lead nowhere.
    XMPSyncApplier::Incoming fromParticipant(const std::optional<UUID>& assetID, const std::string& root,
                                             const std::string& relative, const std::string& fingerprint) {
        XMPSyncApplier::Incoming in = unknownPhoto(root, relative, fingerprint);
        // Without a given ID the random one stays and matches no row.
        if (assetID) in.assetID = *assetID;
        in.zoneName = sharedZone;
        in.modifiedBy = "_participant";
        return in;
    }
};

// Knowing an ID, a path or a fingerprint is not enough to reach a photo. Each way of finding one
// is tried by itself against a photo outside the shared folder, so a zone check missing from one
// of them cannot hide behind the others.
TEST_F(ShareZoneTest, ADocumentOfTheSharedZoneNeverReachesAPhotoOutsideTheSharedFolder) {
    const AssetRow outside = addPhoto("Outside.CR2", "the owner's photo");
    writeFile(photos / "Loose.CR2", "a photo without a row");
    // The link lies inside the shared folder and leads to the private one, so the path looks right
    // until it is resolved.
    fs::create_directory_symlink(photos, shared / "Linked");
    const auto before = snapshot(dir.path());

    struct Case {
        std::string way;
        XMPSyncApplier::Incoming in;
        std::string refused;  // the photo the refusal names
    };
    const std::vector<Case> cases = {
        {"asset ID", fromParticipant(outside.assetID, "/Users/someone/Pictures", "X.CR2", ""), "Outside.CR2"},
        {"sender path", fromParticipant(std::nullopt, photos.string(), "Loose.CR2", VTFingerprint::ofData("a photo without a row")),
         "Loose.CR2"},
        {"sender path through a link", fromParticipant(std::nullopt, shared.string(), "Linked/Loose.CR2",
                                                        VTFingerprint::ofData("a photo without a row")),
         "Loose.CR2"},
        {"fingerprint", fromParticipant(std::nullopt, "/Users/someone/Pictures", "X.CR2", outside.fingerprint),
         "Outside.CR2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.way);
        Outcome outcome;
        const auto lines = bufferedLogLines([&] { outcome = applier->applyIncoming(c.in); });
        EXPECT_TRUE(outcome.get<Outcome::Skipped>());
        // The log line shows that the photo was found and then refused for its zone. The outcome
        // alone would be the same if it had not been found at all.
        EXPECT_TRUE(contains(lines, c.refused + " is outside the folders of the zone " + sharedZone));
    }
    EXPECT_EQ(snapshot(dir.path()), before);
    EXPECT_EQ(rowOf(outside.assetID), outside);

    // The library's own zone (the user's other computers) still reaches every enrolled folder.
    XMPSyncApplier::Incoming own = incomingFor(outside, kDocument);
    // Same photo, but a document of the library's zone: it is written, so the refusals above came
    // from the zone and not from the photo.
    ASSERT_TRUE(applier->applyIncoming(own).get<Outcome::Wrote>());
    EXPECT_EQ(readFile(photos / "Outside.xmp"), kDocument);
}

// The counterpart to the refusals: the same three ways work when the photo lies in the shared
// folder. The one found by path has no row, so for it the folder's location must be enough.
TEST_F(ShareZoneTest, ADocumentOfTheSharedZoneAppliesToAPhotoInsideTheSharedFolderEachWay) {
    const AssetRow byID = addSharedPhoto("ByID.CR2", "one");
    writeFile(shared / "Sub" / "ByPath.CR2", "two");
    const AssetRow byFingerprint = addSharedPhoto("ByFingerprint.CR2", "three");

    const std::vector<std::pair<XMPSyncApplier::Incoming, fs::path>> cases = {
        {fromParticipant(byID.assetID, "/Users/someone/Pictures", "X.CR2", ""), shared / "ByID.xmp"},
        {fromParticipant(std::nullopt, shared.string(), "Sub/ByPath.CR2", VTFingerprint::ofData("two")),
         shared / "Sub" / "ByPath.xmp"},
        {fromParticipant(std::nullopt, "/Users/someone/Pictures", "X.CR2", byFingerprint.fingerprint),
         shared / "ByFingerprint.xmp"},
    };
    for (const auto& [in, sidecar] : cases) {
        SCOPED_TRACE(sidecar.string());
        EXPECT_TRUE(applier->applyIncoming(in).get<Outcome::Wrote>());
        EXPECT_EQ(readFile(sidecar), kDocument);
    }
}

TEST_F(ShareZoneTest, AFetchedRecordCarriesItsZoneToTheLocator) {
    const AssetRow outside = addPhoto("Outside.CR2", "the owner's photo");
    const AssetRow inside = addSharedPhoto("Inside.CR2", "a shared photo");
    // The zone now comes from the fetched record and not from a field set by the test. Both
    // records are in one batch, so the refused one must not keep the other from being written.
    applier->apply({assetRecord(outside, kDocument, sharedZone), assetRecord(inside, kDocument, sharedZone)},
                   cloud::DatabaseScope::privateScope);
    platform::MainQueue::drain();
    EXPECT_FALSE(fs::exists(photos / "Outside.xmp"));
    EXPECT_EQ(rowOf(outside.assetID), outside);
    EXPECT_EQ(readFile(shared / "Inside.xmp"), kDocument);
}

// Checks the text of the path alone. A part of the path counts as a step only when it is exactly
// "." or "..", so "..hidden/IMG..CR2" is accepted. A parent step is refused wherever it stands,
// even in the root or where the result would stay inside, as in "Trip/..".
TEST(SenderPath, AcceptsOnlyAnAbsoluteRootAndAPlainRelativePath) {
    const std::vector<std::tuple<std::string, std::string, bool>> cases = {
        {"/Users/a/Pictures", "Trip/IMG.CR2", true},
        {"/Users/a/Pictures/", "IMG.CR2", true},
        {"/Users/a/Pictures", "Trip//IMG.CR2", true},
        {"/Users/a/Pictures", "..hidden/IMG..CR2", true},
        {"/Users/a/Pictures", "", false},
        {"", "IMG.CR2", false},
        {"Pictures", "IMG.CR2", false},
        {"/Users/a/Pictures", "/etc/passwd", false},
        {"/Users/a/Pictures", "../IMG.CR2", false},
        {"/Users/a/Pictures", "Trip/../../IMG.CR2", false},
        {"/Users/a/Pictures", "Trip/./IMG.CR2", false},
        {"/Users/a/Pictures", "Trip/..", false},
        {"/Users/a/../b", "IMG.CR2", false},
    };
    for (const auto& [root, relative, accepted] : cases) {
        SCOPED_TRACE(root + " + " + relative);
        EXPECT_EQ(LocalPhotoLocator::senderPath(root, relative).has_value(), accepted);
    }
}

}  // namespace
}  // namespace vt::test
