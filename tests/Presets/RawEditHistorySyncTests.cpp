// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditHistoryTestSupport.h"

#include <chrono>

namespace vt::test {
namespace {

using namespace RawEditHistory;
using std::chrono::seconds;

// Checks the exchange of history versions with other devices, which works on an AssetID's folder.
// versionsForSync turns the stored files into versions whose payload is compact sorted JSON, and
// mergeReceivedVersions takes such a list and writes those it does not know yet. Known means an
// equal dedupe key, built from the time in milliseconds, the origin and the payload text. A merge
// returns true and calls the change hook only if something was written, and it prunes to the same
// limit of 20 versions.
TEST(VTHistoryVersion, DedupeKeyRoundsToTheNearestMillisecond) {
    struct Case {
        std::string savedAt;
        std::optional<std::string> origin;
        std::string key;
    };
    // Halves round away from zero: 02.0005 s gives ...2001 and half a millisecond before 1970
    // gives -1, where cutting off the fraction would give 0. A missing origin leaves the middle
    // part empty.
    const Case cases[] = {
        {"2025-01-31T09:15:02Z", std::nullopt, "1738314902000||{}"},
        {"2025-01-31T09:15:02.0004Z", std::string("Anna"), "1738314902000|Anna|{}"},
        {"2025-01-31T09:15:02.0005Z", std::nullopt, "1738314902001||{}"},
        {"1969-12-31T23:59:59.9995Z", std::nullopt, "-1||{}"},
    };
    for (const Case& c : cases) EXPECT_EQ((VTHistoryVersion{isoDate(c.savedAt), c.origin, "{}"}.dedupeKey()), c.key);
}

class RawEditHistorySyncTest : public EditHistoryTest {
protected:
    void SetUp() override {
        EditHistoryTest::SetUp();
        // The hook records the assets it is called with, so tests can check both that a merge was
        // announced and how often.
        setHistoryChangedHook([this](const UUID& asset) { changed_.push_back(asset); });
    }

    VTHistoryVersion received(const std::string& savedAt, double exposure,
                              std::optional<std::string> origin = std::nullopt) {
        // The payload text has the same sorted form that versionsForSync sends, so an equal
        // version also gets an equal key.
        return VTHistoryVersion{isoDate(savedAt), std::move(origin), sortedJSON(payloadWithExposure(exposure))};
    }

    const UUID id_ = UUID::random();
    std::vector<UUID> changed_;
};

TEST_F(RawEditHistorySyncTest, VersionsForSyncCarryCompactSortedPayloadsNewestFirst) {
    const fs::path folder = assetFolder(id_);
    writeVersionFile(folder, "0000000000000001.json", "2025-01-01T00:00:00Z", 1);
    writeVersionFile(folder, "0000000000000002.json", "2025-01-02T00:00:00Z", 2, R"("origin":"Anna",)");

    const std::vector<VTHistoryVersion> sent = versionsForSync(id_);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].savedAt, isoDate("2025-01-02T00:00:00Z"));
    EXPECT_EQ(sent[0].origin, "Anna");
    EXPECT_EQ(sent[0].payload, sortedJSON(payloadWithExposure(2)));
    // The files may be laid out over several lines, but what is sent is compact.
    EXPECT_EQ(sent[0].payload.find('\n'), std::string::npos);
    EXPECT_FALSE(sent[1].origin);
    EXPECT_TRUE(versionsForSync(UUID::random()).empty());
}

TEST_F(RawEditHistorySyncTest, KnownVersionsAndUnreadablePayloadsWriteNothing) {
    const fs::path folder = assetFolder(id_);
    writeVersionFile(folder, "000001941f297c00.json", "2025-01-01T00:00:00Z", 1, R"("origin":"Anna",)");
    const std::vector<std::string> before = fileNames(folder);

    EXPECT_FALSE(mergeReceivedVersions({}, id_));
    // The first entry matches the stored file in time, origin and payload. The others fail on
    // their payloads: no JSON at all, a byte that is not valid UTF-8, and an object without any
    // settings.
    EXPECT_FALSE(mergeReceivedVersions({received("2025-01-01T00:00:00Z", 1, "Anna"),
                                        VTHistoryVersion{isoDate("2025-01-05T00:00:00Z"), std::nullopt, "not json"},
                                        VTHistoryVersion{isoDate("2025-01-05T00:00:00Z"), std::nullopt, "{\"values\":\xff}"},
                                        VTHistoryVersion{isoDate("2025-01-05T00:00:00Z"), std::nullopt, "{}"}},
                                       id_));
    EXPECT_EQ(fileNames(folder), before);
    EXPECT_TRUE(changed_.empty());
    EXPECT_EQ(logText().find("versions merged into " + id_.string().substr(0, 8)), std::string::npos);
}

TEST_F(RawEditHistorySyncTest, SameSettingsWithKeysInAnotherOrderAreWrittenUnderTheNextFreeName) {
    const fs::path folder = assetFolder(id_);
    writeVersionFile(folder, "000001941f297c00.json", "2025-01-01T00:00:00Z", 0);
    // Comparison goes by payload text, not by meaning, so this counts as a new version even though
    // it has the stored version's time and no origin either.
    const std::string reordered = R"({"values":[0,0,0,0,0,0,0,0,0,0,0,0],"denoise":false})";

    EXPECT_TRUE(mergeReceivedVersions({VTHistoryVersion{isoDate("2025-01-01T00:00:00Z"), std::nullopt, reordered}}, id_));
    // Both versions have the same millisecond, so the received one takes the next name, 7c00 to
    // 7c01.
    EXPECT_EQ(fileNames(folder), (std::vector<std::string>{"000001941f297c00.json", "000001941f297c01.json"}));
    EXPECT_EQ(changed_, std::vector<UUID>{id_});
}

TEST_F(RawEditHistorySyncTest, TwentyFiveIntoAnEmptyHistoryKeepsTheNewestTwenty) {
    std::vector<VTHistoryVersion> incoming;
    const Date t0 = isoDate("2025-01-01T00:00:00Z");
    for (int i = 0; i < 25; ++i)
        incoming.push_back(VTHistoryVersion{t0 + seconds(i), std::string("Bea"), sortedJSON(payloadWithExposure(i))});

    EXPECT_TRUE(mergeReceivedVersions(incoming, id_));
    const std::vector<StoredVersion> kept = storedVersions(id_);
    ASSERT_EQ(kept.size(), 20u);
    // Seconds 0 to 24 came in. The newest 20 are 24 down to 5, and seconds 0 to 4 are pruned.
    EXPECT_EQ(kept.front().savedAt, t0 + seconds(24));
    EXPECT_EQ(kept.back().savedAt, t0 + seconds(5));
    EXPECT_EQ(kept.front().origin, "Bea");
    // One call for the whole batch, not one per version.
    EXPECT_EQ(changed_, std::vector<UUID>{id_});
    // The first number counts what was written before pruning, the second what is left afterwards.
    EXPECT_NE(logText().find("🕘 history: 25 versions merged into " + id_.string().substr(0, 8) + " (20 in all)"),
              std::string::npos);

    // What was sent comes back as known.
    EXPECT_FALSE(mergeReceivedVersions(versionsForSync(id_), id_));
}

TEST_F(RawEditHistorySyncTest, AnUnwritableFolderIsLoggedPerVersion) {
    writeFile(assetFolder(id_), "not a folder");
    // A regular file stands where the folder should be, so both writes fail. The merge goes on
    // after the first failure, and since nothing was written it returns false and stays silent
    // towards the hook.
    EXPECT_FALSE(mergeReceivedVersions({received("2025-01-01T00:00:00Z", 1), received("2025-01-02T00:00:00Z", 2)}, id_));
    const std::string log = logText();
    const std::string line = "⚠️ history: received version not written — ";
    const std::size_t first = log.find(line);
    ASSERT_NE(first, std::string::npos);
    // Searching from just after the first match proves that there is a second line for the second
    // version.
    EXPECT_NE(log.find(line, first + 1), std::string::npos);
    EXPECT_TRUE(changed_.empty());
}

}  // namespace
}  // namespace vt::test
