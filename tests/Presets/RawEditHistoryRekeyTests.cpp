// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditHistoryTestSupport.h"

namespace vt::test {
namespace {

using namespace RawEditHistory;

// Checks how version files move when the key of an image's history changes, either from its path
// hash to its AssetID or from an old path to a new one. Listing an image with a known ID folds the
// path-keyed folder into the asset folder, and rekeyFolder does that step directly. Attempts are
// remembered for the run, so the order of calls inside a test matters. A rename goes through
// moveHistory, which is not held back by a remembered attempt and leaves the files alone when the
// new path has an ID.
class RawEditHistoryRekeyTest : public EditHistoryTest {};

TEST_F(RawEditHistoryRekeyTest, KnownAssetIDFoldsThePathKeyedHistoryInOncePerRun) {
    const fs::path image = makeImage("rekey-once.dng");
    record(image, isoDate("2025-01-01T00:00:00Z"), payloadWithExposure(1), std::nullopt, smallPicture());
    record(image, isoDate("2025-01-02T00:00:00Z"), payloadWithExposure(2), std::nullopt);
    const fs::path pathFolder = pathHashFolder(image);

    const UUID id = UUID::random();
    // Set only after both records, so that they land in the path-keyed folder and the listing
    // below has something to fold in.
    setAssetIDResolver([&](const fs::path&) { return std::optional<UUID>(id); });
    EXPECT_EQ(versions(image).size(), 2u);
    EXPECT_FALSE(fs::exists(pathFolder));
    // Two JSON files and one thumbnail. The count in the log line is also 3, because it covers the
    // moved files, thumbnail included.
    EXPECT_EQ(fileNames(assetFolder(id)).size(), 3u);
    EXPECT_NE(logText().find("🕘 history: 3 versions moved to the AssetID key (" + id.string() + ")"),
              std::string::npos);

    // A second listing in this run does not look at the path-keyed folder again.
    writeVersionFile(pathFolder, "0000000000000001.json", "2025-01-03T00:00:00Z", 3);
    EXPECT_EQ(versions(image).size(), 2u);
    EXPECT_TRUE(fs::exists(pathFolder / "0000000000000001.json"));
}

TEST_F(RawEditHistoryRekeyTest, TakenNamesNeverCostAVersion) {
    TempDir dir;
    const fs::path source = dir / "source";
    const fs::path destination = dir / "destination";
    // The same version on both sides, and two different versions under one name.
    writeVersionFile(source, "0000019000000000.json", "2024-01-01T00:00:00Z", 1);
    writeVersionFile(destination, "0000019000000000.json", "2024-01-01T00:00:00Z", 1);
    writeVersionFile(source, "0000019000000100.json", "2024-01-02T00:00:00Z", 2);
    writeFile(source / "0000019000000100.png", "source thumbnail");
    writeVersionFile(destination, "0000019000000100.json", "2024-01-02T00:00:00Z", 3);

    // The identical version is dropped from the source. The one whose name is taken by different
    // settings goes to the next free name, 0100 to 0101 in hex, and its PNG must take the same new
    // stem or it would lose its version.
    rekeyFolder(source, destination);

    EXPECT_FALSE(fs::exists(source));
    EXPECT_EQ(fileNames(destination), (std::vector<std::string>{"0000019000000000.json", "0000019000000100.json",
                                                                "0000019000000101.json", "0000019000000101.png"}));
    EXPECT_EQ(readFile(destination / "0000019000000101.png"), "source thumbnail");
    std::vector<std::string> payloads;
    for (const fs::path name : {"0000019000000000.json", "0000019000000100.json", "0000019000000101.json"})
        payloads.push_back(sortedJSON(StoredVersion::decode(readFile(destination / name))->payload));
    // In name order: the shared version (1), the destination's own version left untouched (3),
    // then the source's version under its new name (2).
    EXPECT_EQ(payloads, (std::vector<std::string>{sortedJSON(payloadWithExposure(1)), sortedJSON(payloadWithExposure(3)),
                                                  sortedJSON(payloadWithExposure(2))}));
}

TEST_F(RawEditHistoryRekeyTest, DestinationThatCannotBeMadeKeepsTheSourceAndIsNotRetried) {
    TempDir dir;
    const fs::path source = dir / "source";
    writeVersionFile(source, "0000000000000001.json", "2024-01-01T00:00:00Z", 1);
    writeFile(dir / "blocker", "file");

    // The parent of the destination is a regular file, so the directory cannot be created. The
    // source has to survive this, as it holds the only copy.
    rekeyFolder(source, dir / "blocker" / "destination");
    EXPECT_TRUE(fs::exists(source / "0000000000000001.json"));
    EXPECT_NE(logText().find("⚠️ history not keyed anew by AssetID: "), std::string::npos);

    // This destination could be made, yet nothing moves: the attempt is remembered by its source,
    // even when it failed and even if the destination differs.
    rekeyFolder(source, dir / "destination");
    EXPECT_TRUE(fs::exists(source / "0000000000000001.json"));
    EXPECT_FALSE(fs::exists(dir / "destination"));
}

TEST_F(RawEditHistoryRekeyTest, RenameMovesAPathKeyedHistoryEvenAfterAnEarlierAttempt) {
    const fs::path oldImage = makeImage("rename-old.dng");
    const fs::path newImage = images_ / "rename-new.dng";
    const fs::path oldFolder = pathHashFolder(oldImage);
    const fs::path newFolder = pathHashFolder(newImage);
    rekeyFolder(oldFolder, newFolder);  // nothing there yet, but the attempt is remembered

    record(oldImage, isoDate("2025-01-01T00:00:00Z"), payloadWithExposure(1), std::nullopt);
    // The new path already had a history with a version of the same name.
    writeVersionFile(newFolder, "000001941f297c00.json", "2025-01-01T00:00:00Z", 9);
    fs::rename(oldImage, newImage);

    // Must move the files although rekeyFolder has already been tried on this very pair. The two
    // versions share a name and a time but differ in settings (1 and 9), so both are kept and the
    // listing below counts 2.
    moveHistory(oldImage, newImage);

    EXPECT_FALSE(fs::exists(oldFolder));
    EXPECT_EQ(versions(newImage).size(), 2u);
    EXPECT_TRUE(versions(oldImage).empty());
}

TEST_F(RawEditHistoryRekeyTest, RenameOfAnImageWithAnAssetIDMovesNothing) {
    const fs::path oldImage = makeImage("rename-asset-old.dng");
    const fs::path newImage = images_ / "rename-asset-new.dng";
    record(oldImage, isoDate("2025-01-01T00:00:00Z"), payloadWithExposure(1), std::nullopt);

    const UUID id = UUID::random();
    int asked = 0;
    // Gives only the new path an ID and counts the questions, which makes the caching of IDs
    // visible.
    setAssetIDResolver([&](const fs::path& image) {
        ++asked;
        return image == newImage ? std::optional<UUID>(id) : std::nullopt;
    });
    moveHistory(oldImage, newImage);
    // One question for the old path and one for the new.
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(fs::exists(pathHashFolder(oldImage) / "000001941f297c00.json"));
    EXPECT_FALSE(fs::exists(pathHashFolder(newImage)));

    // The old path's cached ID is forgotten, so it is asked afresh.
    setAssetIDResolver([&](const fs::path&) { return std::optional<UUID>(id); });
    // This also caches an ID for the old path, which the next moveHistory has to drop again; if it
    // did not, the old path would not be asked and the count would stay at 2.
    EXPECT_EQ(assetID(oldImage), id);
    setAssetIDResolver([&](const fs::path&) {
        ++asked;
        return std::optional<UUID>();
    });
    moveHistory(oldImage, newImage);
    EXPECT_EQ(asked, 3);  // the new path's ID is still cached
    EXPECT_TRUE(fs::exists(pathHashFolder(oldImage) / "000001941f297c00.json"));
}

}  // namespace
}  // namespace vt::test
