// SPDX-License-Identifier: GPL-3.0-or-later
// Finding the local photo of a received document, and never writing outside the library.
#include "DownstreamTestLibrary.h"

namespace vt::test {
namespace {

const std::string kDocument = sidecarText("2024-05-01T10:00:00Z", 4);

using LocatingTest = DownstreamLibrary;

// A document for a photo this computer has no row for, at the sender's root and path.
XMPSyncApplier::Incoming unknownPhoto(const std::string& root, const std::string& relative,
                                      const std::string& fingerprint) {
    XMPSyncApplier::Incoming in;
    in.assetID = UUID::random();
    in.macRootPath = root;
    in.relativePath = relative;
    in.fingerprint = fingerprint;
    in.zoneName = VTSchema::libraryZoneName;
    in.xml = kDocument;
    return in;
}

TEST_F(LocatingTest, TheSendersPathNeverLeadsOutOfTheEnrolledFolders) {
    // Decoys whose content is the record's, so only the path rule keeps them safe.
    const std::string decoy = "the photo's bytes";
    const std::string fingerprint = VTFingerprint::ofData(decoy);
    writeFile(dir.path() / ".bashrc", decoy);
    writeFile(dir.path() / "Outside" / "IMG_0001.CR2", decoy);
    fs::create_directory_symlink(dir.path() / "Outside", photos / "Linked");
    const auto before = snapshot(dir.path());

    struct Case {
        std::string root;
        std::string relative;
    };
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
        EXPECT_EQ(outcome.get<Outcome::Skipped>()->reason, c.relative + " non e' su questo Mac");
    }
    EXPECT_EQ(snapshot(dir.path()), before);
}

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
    EXPECT_FALSE(wrote->assetID);
    EXPECT_EQ(readFile(photos / "Trip" / "IMG_0002.xmp"), kDocument);
    EXPECT_TRUE(contains(lines, "IMG_0002.CR2 non ha una riga nel database locale (cartella mai iscritta)"));
}

TEST_F(LocatingTest, TheSendersPathFindsTheRowOfTheFileThere) {
    const AssetRow row = addPhoto("IMG_0003.CR2", "photo three");
    XMPSyncApplier::Incoming in = unknownPhoto(photos.string(), "IMG_0003.CR2", row.fingerprint);
    const auto found = applier->locateLocalFile(in);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->imageURL, photos / "IMG_0003.CR2");
    EXPECT_EQ(found->row, row);
}

TEST_F(LocatingTest, TheFingerprintFallbackTakesTheFirstFileThatStillMatches) {
    const std::string contents = "the photo's bytes";
    const AssetRow gone = addPhoto("A_gone.CR2", contents);
    fs::remove(photos / "A_gone.CR2");
    const AssetRow changed = addPhoto("B_changed.CR2", contents);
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
    EXPECT_EQ(rowOf(changed.assetID)->xmpDigest, "");
    (void)gone;
}

TEST_F(LocatingTest, ThePhotosOwnRowWinsOverTheSendersPath) {
    const AssetRow row = addPhoto("Renamed.CR2", "photo");
    XMPSyncApplier::Incoming in = incomingFor(row, kDocument);
    in.macRootPath = photos.string();
    in.relativePath = "../../.bashrc";  // ignored: the row names the file
    const auto found = applier->locateLocalFile(in);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->imageURL, photos / "Renamed.CR2");
}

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
