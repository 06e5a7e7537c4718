// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditHistoryTestSupport.h"

#include "Platform/Image/ImageFormat.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vt::test {
namespace {

using namespace RawEditHistory;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Checks how versions are written to disk, pruned and listed. A record goes to a folder chosen by
// the image's AssetID, or by its path hash when no ID is known, as a JSON file with an optional
// PNG of the same stem. The file name is the save time in milliseconds as 16 hex digits, while the
// time inside the file has whole seconds. Recording also prunes the folder to 20 versions, and the
// sync hook is told of a new version only when it was written under an ID.
class RawEditHistoryStoreTest : public EditHistoryTest {};

TEST_F(RawEditHistoryStoreTest, RecordWritesVersionAndThumbnailThenLists) {
    const fs::path image = makeImage("record-a.dng");
    const Date t = isoDate("2025-01-31T09:15:02.5Z");
    record(image, t, payloadWithExposure(1), std::string("Anna"), smallPicture());
    // The same instant as the first record, so the name is already taken and this version moves on
    // by one millisecond.
    record(image, t, payloadWithExposure(2), std::nullopt);

    const fs::path folder = pathHashFolder(image);
    // 09:15:02.5 is 1738314902500 ms since 1970, which is 194bba46be4 in hex. The second version
    // gets be5 and has no PNG.
    EXPECT_EQ(fileNames(folder),
              (std::vector<std::string>{"00000194bba46be4.json", "00000194bba46be4.png", "00000194bba46be5.json"}));
    const std::string png = readFile(folder / "00000194bba46be4.png");
    EXPECT_EQ(platform::detectImageFormat(reinterpret_cast<const std::uint8_t*>(png.data()), png.size()),
              platform::ImageFormat::png);

    const std::vector<Version> listed = versions(image);
    ASSERT_EQ(listed.size(), 2u);
    // Same second: the later millisecond comes first.
    EXPECT_EQ(listed[0].url, folder / "00000194bba46be5.json");
    EXPECT_FALSE(listed[0].thumbnailURL);
    EXPECT_FALSE(listed[0].origin);
    // The half second survives only in the file name; the stored time is cut to 09:15:02.
    EXPECT_EQ(listed[1].savedAt, isoDate("2025-01-31T09:15:02Z"));
    EXPECT_EQ(listed[1].origin, "Anna");
    EXPECT_EQ(listed[1].thumbnailURL, folder / "00000194bba46be4.png");
    EXPECT_EQ(sortedJSON(listed[1].payload), sortedJSON(payloadWithExposure(1)));

    const std::string log = logText();
    EXPECT_NE(log.find("🕘 history version recorded for record-a.dng → 00000194bba46be4.json (by Anna) (+ thumbnail)\n"),
              std::string::npos);
    EXPECT_NE(log.find("🕘 history version recorded for record-a.dng → 00000194bba46be5.json\n"), std::string::npos);
}

TEST_F(RawEditHistoryStoreTest, RecordWithAssetIDUsesAssetFolderAndTellsSync) {
    const fs::path image = makeImage("record-asset.dng");
    record(image, isoDate("2025-01-01T00:00:00Z"), payloadWithExposure(1), std::nullopt);  // no ID yet

    const UUID id = UUID::random();
    std::vector<UUID> changed;
    setAssetIDResolver([&](const fs::path&) { return std::optional<UUID>(id); });
    setHistoryChangedHook([&](const UUID& asset) { changed.push_back(asset); });
    // With the ID now known, this call first brings the path-keyed version along and then adds its
    // own, so both end up in the asset folder.
    record(image, isoDate("2025-01-02T00:00:00Z"), payloadWithExposure(2), std::nullopt);

    // Exactly one call: taking over the older file does not raise a notice of its own.
    EXPECT_EQ(changed, std::vector<UUID>{id});
    EXPECT_FALSE(fs::exists(pathHashFolder(image)));
    EXPECT_EQ(fileNames(assetFolder(id)), (std::vector<std::string>{"000001941f297c00.json", "00000194244fd800.json"}));
    EXPECT_EQ(storedVersions(id).size(), 2u);
}

TEST_F(RawEditHistoryStoreTest, RecordFailuresLeaveNoVersionAndDoNotTellSync) {
    const UUID id = UUID::random();
    int hookCalls = 0;
    setHistoryChangedHook([&](const UUID&) { ++hookCalls; });

    // The folder cannot be made: a file is in its place.
    const fs::path blocked = makeImage("blocked.dng");
    writeFile(pathHashFolder(blocked), "not a folder");
    record(blocked, isoDate("2025-01-01T00:00:00Z"), payloadWithExposure(1), std::nullopt);

    // The settings cannot be encoded.
    const fs::path unencodable = makeImage("unencodable.dng");
    // An ID is needed here, because the hook is called with one; without it, a hook count of 0
    // would prove nothing for this case.
    setAssetIDResolver([&](const fs::path&) { return std::optional<UUID>(id); });
    // JSON has no way to write NaN, so encoding fails. A thumbnail is passed too, to show that
    // none is left behind without its version.
    record(unencodable, isoDate("2025-01-01T00:00:00Z"), payloadWithExposure(std::nan("")), std::nullopt,
           smallPicture());

    EXPECT_EQ(hookCalls, 0);
    EXPECT_TRUE(fileNames(assetFolder(id)).empty());
    const std::string log = logText();
    EXPECT_NE(log.find("⚠️ history directory failed for blocked.dng: "), std::string::npos);
    EXPECT_NE(log.find("⚠️ history write failed for unencodable.dng: "), std::string::npos);
}

TEST_F(RawEditHistoryStoreTest, TwentyVersionsAreKeptTheTwentyFirstDropsTheOldestWithItsThumbnail) {
    const fs::path image = makeImage("prune.dng");
    const Date t0 = isoDate("2025-03-01T12:00:00Z");
    // One second apart, so the names differ and the age order is clear. Twenty versions with a
    // thumbnail each make 40 files.
    for (int i = 0; i < 20; ++i) record(image, t0 + seconds(i), payloadWithExposure(i), std::nullopt, smallPicture());
    const fs::path folder = pathHashFolder(image);
    EXPECT_EQ(fileNames(folder).size(), 40u);

    record(image, t0 + seconds(20), payloadWithExposure(20), std::nullopt);
    const std::vector<Version> listed = versions(image);
    ASSERT_EQ(listed.size(), 20u);
    EXPECT_EQ(listed.front().savedAt, t0 + seconds(20));
    // The versions run from second 0 to second 20; second 0 is dropped, which leaves second 1 as
    // the oldest.
    EXPECT_EQ(listed.back().savedAt, t0 + seconds(1));
    const std::string oldest = versionFileURL(folder, t0).stem().string();
    EXPECT_FALSE(fs::exists(folder / (oldest + ".json")));
    EXPECT_FALSE(fs::exists(folder / (oldest + ".png")));
    // 40 files, plus one JSON without a thumbnail, minus the oldest JSON and its PNG, gives 39.
    EXPECT_EQ(fileNames(folder).size(), 39u);
}

TEST_F(RawEditHistoryStoreTest, PruningGoesByAgeWhateverTheNamesLookLike) {
    const fs::path image = makeImage("prune-names.dng");
    const fs::path folder = pathHashFolder(image);
    const Date t0 = isoDate("2025-03-01T12:00:00Z");
    auto hexName = [](Date t, bool upper) {
        std::string name = versionFileURL("/nowhere", t).filename().string();
        // The extension is changed as well, so the file ends in .JSON. For twelve o'clock plus 20
        // seconds the name is 0000019551942C20.JSON.
        if (upper) std::transform(name.begin(), name.end(), name.begin(), ::toupper);
        return name;
    };
    writeVersionFile(folder, hexName(t0, false), "2025-03-01T12:00:00Z", 0);  // the oldest
    for (int i = 1; i <= 17; ++i)
        writeVersionFile(folder, hexName(t0 + seconds(i), false), platform::formatISO8601(t0 + seconds(i)), i);
    // Names that sort first although the versions are recent.
    writeVersionFile(folder, hexName(t0 + seconds(20), true), "2025-03-01T12:00:20Z", 20);
    // Sorts before the time-based names, which begin with 00000195, although its savedAt is the
    // newest in the folder so far. Pruning by name would delete it first.
    writeVersionFile(folder, "00000000-0000-4000-8000-000000000000.json", "2025-03-01T12:00:30Z", 30);
    writeFile(folder / "00000000-0000-4000-8000-000000000000.png", "png");
    // 1 + 17 + 1 + 1 = 20 versions and one PNG: the folder is exactly full, so the next record has
    // to drop one version.
    ASSERT_EQ(fileNames(folder).size(), 21u);

    // Makes 21 versions, and the one with the earliest savedAt, t0, has to go.
    record(image, t0 + seconds(40), payloadWithExposure(40), std::nullopt);

    const std::vector<std::string> names = fileNames(folder);
    EXPECT_EQ(names.size(), 21u);  // 20 versions and one thumbnail
    EXPECT_FALSE(fs::exists(folder / hexName(t0, false)));
    EXPECT_TRUE(fs::exists(folder / hexName(t0 + seconds(20), true)));
    EXPECT_TRUE(fs::exists(folder / "00000000-0000-4000-8000-000000000000.json"));
    EXPECT_TRUE(fs::exists(folder / "00000000-0000-4000-8000-000000000000.png"));
}

TEST_F(RawEditHistoryStoreTest, ListingSkipsWhatIsNotAReadableVersion) {
    const fs::path image = makeImage("listing.dng");
    const fs::path folder = pathHashFolder(image);
    writeVersionFile(folder, "0000000000000001.json", "2025-01-01T00:00:00Z", 1);
    // The extension is matched without regard to case, so this one is listed.
    writeVersionFile(folder, "0000000000000002.JSON", "2025-01-03T00:00:00Z", 2);
    // Listing follows savedAt, not the name.
    writeVersionFile(folder, "00000000000000ff.json", "2024-12-31T00:00:00Z", 3, R"("note":"x",)");
    // This file and the next have valid content, so it is only their names, a leading dot and a
    // foreign extension, that keep them out.
    writeVersionFile(folder, ".0000000000000003.json", "2025-01-04T00:00:00Z", 4);
    writeVersionFile(folder, "0000000000000004.txt", "2025-01-04T00:00:00Z", 5);
    // Has the right extension but no payload. It is skipped and logged, and it does not stop the
    // rest of the listing.
    writeFile(folder / "listing-unreadable.json", R"({"savedAt":"2025-01-01T00:00:00Z"})");
    // A directory with a version's name must not be opened as a file.
    fs::create_directories(folder / "0000000000000005.json");

    const std::vector<Version> listed = versions(image);
    std::vector<std::string> names;
    for (const Version& v : listed) names.push_back(v.url.filename().string());
    // Ordered by savedAt: 3 January, 1 January, 31 December. By name, ff would have come before
    // the other two.
    EXPECT_EQ(names, (std::vector<std::string>{"0000000000000002.JSON", "0000000000000001.json",
                                               "00000000000000ff.json"}));
    EXPECT_NE(logText().find("⚠️ history version unreadable: listing-unreadable.json"), std::string::npos);
    EXPECT_TRUE(versions(makeImage("listing-none.dng")).empty());
}

}  // namespace
}  // namespace vt::test
