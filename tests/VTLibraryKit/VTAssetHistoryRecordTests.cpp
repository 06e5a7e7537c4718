// SPDX-License-Identifier: GPL-3.0-or-later
#include "RecordTestSupport.h"

#include "VTLibraryKit/Records/VTAssetHistoryRecord.h"
#include "Platform/Foundation/ISO8601.h"
#include "VTLibraryKit/VTSchema.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

using namespace vt::test;
using Versions = std::vector<VTHistoryVersion>;

// Tests how edit histories are written as JSON, read back, trimmed and merged. The version helper
// builds entries from whole seconds, with "grid" as the usual origin. The first tests take the
// static steps one at a time: versionsJSON and decodeVersions, then normalizedVersions, then
// mergedVersions and hasVersionsMissing. The later ones run them together through apply, which
// merges a value with the versions already in the record, and through initFromRecord.
VTHistoryVersion version(std::int64_t seconds, std::string payload, std::optional<std::string> origin = "grid") {
    return VTHistoryVersion{at(seconds), std::move(origin), std::move(payload)};
}

TEST(VTAssetHistoryRecordTests, JSONTextByteForByte) {
    // Covers the details of the text: keys in alphabetical order, no origin key when the origin is
    // unset, slashes left unescaped, quotes and newlines escaped, and the accented letter kept as
    // its UTF-8 bytes.
    const Versions list = {VTHistoryVersion{at(1700000000, 5), "grid", R"({"exposure":0.5,"path":"a/b"})"},
                           VTHistoryVersion{at(0), std::nullopt, "caf\xC3\xA9\n\"q\""}};
    const std::string json = VTAssetHistoryRecord::versionsJSON(list);
    EXPECT_EQ(json,
              R"([{"origin":"grid","payload":"{\"exposure\":0.5,\"path\":\"a/b\"}","savedAt":"2023-11-14T22:13:20.005Z"},)"
              "{\"payload\":\"caf\xC3\xA9\\n\\\"q\\\"\",\"savedAt\":\"1970-01-01T00:00:00.000Z\"}]");
    EXPECT_EQ(VTAssetHistoryRecord::decodeVersions(json), list);
    EXPECT_EQ(VTAssetHistoryRecord::versionsJSON({}), "[]");

    // A time between milliseconds is written rounded like its key, so the copy read back
    // is the same version and is never reported missing.
    const VTHistoryVersion fine{Date{std::chrono::microseconds(1'700'000'000'000'600)}, "grid", "{}"};
    const std::string text = VTAssetHistoryRecord::versionsJSON({fine});
    EXPECT_NE(text.find("\"2023-11-14T22:13:20.001Z\""), std::string::npos) << text;
    const auto back = VTAssetHistoryRecord::decodeVersions(text);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].dedupeKey(), fine.dedupeKey());
    EXPECT_FALSE(VTAssetHistoryRecord::hasVersionsMissing({fine}, back));
}

TEST(VTAssetHistoryRecordTests, DecodingAcceptsOnlyWholeListsOfInternetDates) {
    // The extra text goes between the two members, so it has to bring its own trailing comma.
    const auto one = [](const std::string& savedAt, const std::string& extra = "") {
        return R"([{"payload":"p",)" + extra + R"("savedAt":")" + savedAt + R"("}])";
    };
    // A date needs the T, the seconds, and either Z or an offset with a colon. A null origin
    // counts as unset, while a number there makes the list unreadable. Unreadable text gives an
    // empty list, the same result as "[]".
    const struct {
        std::string text;
        std::size_t count;
    } cases[] = {
        {"", 0},
        {"[]", 0},
        {"not json", 0},
        {R"({"payload":"p","savedAt":"2024-01-01T00:00:00Z"})", 0},
        {one("2024-05-01T10:00:00.250Z"), 1},
        {one("2024-05-01T12:00:00+02:00"), 1},  // an offset and no fraction
        {one("2024-05-01T12:00:00.5-01:30"), 1},
        {one("2024-05-01T12:00:00Z", R"("origin":null,)"), 1},
        {one("2024-05-01 12:00:00Z"), 0},
        {one("2024-05-01T12:00Z"), 0},
        {one("2024-05-01T12:00:00+0200"), 0},
        {one("2024-05-01T12:00:00"), 0},
        {one("2024-05-01T12:00:00Z", R"("origin":3,)"), 0},
        {R"([{"savedAt":"2024-05-01T12:00:00Z"}])", 0},
        // One bad element empties the whole list.
        {R"([{"payload":"a","savedAt":"2024-05-01T12:00:00Z"},{"payload":"b","savedAt":"yesterday"}])", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(VTAssetHistoryRecord::decodeVersions(c.text).size(), c.count) << c.text;
    // Noon at an offset of +02:00 is 10:00 UTC, so the offset is subtracted and not ignored.
    EXPECT_EQ(VTAssetHistoryRecord::decodeVersions(one("2024-05-01T12:00:00+02:00"))[0].savedAt,
              *platform::parseISO8601("2024-05-01T10:00:00Z"));
}

TEST(VTAssetHistoryRecordTests, NormalisationKeepsTheNewestWithinBothLimits) {
    Versions many;
    // The 21 entries run from p0 to p20 and the limit is 20, so p0, the oldest, is dropped and the
    // result starts with the newest.
    for (int i = 0; i < 21; ++i) many.push_back(version(1000 + i, "p" + std::to_string(i)));
    auto kept = VTAssetHistoryRecord::normalizedVersions(many);
    ASSERT_EQ(kept.size(), 20u);
    EXPECT_EQ(kept.front().payload, "p20");
    EXPECT_EQ(kept.back().payload, "p1");

    // Four versions of about 110 kB each: just over the 409600-byte limit, the oldest goes.
    Versions large;
    // The payloads alone come to 4 x 102500 = 410000 bytes. Three of them, 307500 bytes plus the
    // keys, fit again.
    for (int i = 0; i < 4; ++i) large.push_back(version(100 + i, std::string(102500, 'a' + i)));
    // Makes sure the input really is over the limit; otherwise the trimming below would prove
    // nothing.
    ASSERT_GT(VTAssetHistoryRecord::versionsJSON(large).size(), VTSchema::AssetHistoryField::maxVersionsJSONBytes);
    kept = VTAssetHistoryRecord::normalizedVersions(large);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept.back().savedAt, at(101));
    EXPECT_LE(VTAssetHistoryRecord::versionsJSON(kept).size(), VTSchema::AssetHistoryField::maxVersionsJSONBytes);

    // A single version over the limit stays, alone.
    kept = VTAssetHistoryRecord::normalizedVersions({version(1, "small"), version(2, std::string(500000, 'x'))});
    // The newest version is kept whatever its size, so a list of one may exceed the byte limit.
    // The older one goes even though it is small.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].savedAt, at(2));

    // Equal times keep their order (stable).
    kept = VTAssetHistoryRecord::normalizedVersions({version(5, "first"), version(9, "new"), version(5, "second")});
    EXPECT_EQ(kept[0].payload, "new");
    EXPECT_EQ(kept[1].payload, "first");
    EXPECT_EQ(kept[2].payload, "second");
}

TEST(VTAssetHistoryRecordTests, MergeDeduplicatesByKeyAndPrefersTheFirstList) {
    const VTHistoryVersion mine{at(100, 1), std::nullopt, "same"};
    // 100.0006 seconds rounds to 100.001, the time of mine. An unset origin and an empty one also
    // give the same key.
    const VTHistoryVersion theirs{Date{std::chrono::microseconds(100'000'600)}, "", "same"};  // same millisecond
    ASSERT_EQ(mine.dedupeKey(), theirs.dedupeKey());
    // The entry from the first list wins, so its unset origin is kept. The other version is 1 ms
    // older and therefore comes second.
    auto merged = VTAssetHistoryRecord::mergedVersions({mine}, {theirs, version(100, "other")});
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0], mine);
    EXPECT_EQ(merged[1].payload, "other");

    // The question has a direction: does the first list hold a version that the second lacks? An
    // empty first list therefore has nothing missing.
    const Versions local = {version(1, "a"), version(2, "b")};
    EXPECT_FALSE(VTAssetHistoryRecord::hasVersionsMissing(local, local));
    EXPECT_FALSE(VTAssetHistoryRecord::hasVersionsMissing({}, local));
    EXPECT_TRUE(VTAssetHistoryRecord::hasVersionsMissing(local, {}));
    EXPECT_TRUE(VTAssetHistoryRecord::hasVersionsMissing({version(1, "a"), version(2, "b"), version(3, "c")}, local));
}

TEST(VTAssetHistoryRecordTests, ApplyMergesWithTheRecordsVersions) {
    const cloud::RecordID id(VTAssetID::historyRecordName(kAssetID), kLibraryZone);

    cloud::Record empty = VTAssetHistoryRecord(kAssetID, {}, 1).makeRecord(kLibraryZone);
    EXPECT_EQ(empty.recordType(), "VTAssetHistory");
    EXPECT_EQ(empty.recordID(), id);
    EXPECT_EQ(*empty.get<std::string>("versions"), "[]");
    EXPECT_EQ(*empty.get<std::int64_t>("versionCount"), 0);
    EXPECT_FALSE(empty.field("latestVersionAt"));

    // Fifteen versions, s0 to s14, at seconds 1000 to 1014.
    Versions serverSide;
    for (int i = 0; i < 15; ++i) serverSide.push_back(version(1000 + i, "s" + std::to_string(i)));
    cloud::Record server = VTAssetHistoryRecord(kAssetID, serverSide, 1).makeRecord(kLibraryZone);
    // Of these seven entries s14 repeats a server version. The merge gives 15 + 6 = 21, one over
    // the limit, so s0 is dropped and s1 becomes the last.
    Versions local = {version(2000, "l0"), version(2001, "l1"), version(1014, "s14")};
    for (int i = 0; i < 4; ++i) local.push_back(version(3000 + i, "n" + std::to_string(i)));
    // apply reads the versions in the record before writing, so the server's entries are merged in
    // and not overwritten.
    VTAssetHistoryRecord(kAssetID, local, 1).apply(server);
    EXPECT_EQ(*server.get<std::int64_t>("versionCount"), 20);
    EXPECT_EQ(*server.get<Date>("latestVersionAt"), at(3003));
    EXPECT_EQ(*server.get<std::string>("assetID"), kAssetID.string());
    auto decoded = VTAssetHistoryRecord::initFromRecord(server);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->versions.size(), 20u);
    EXPECT_EQ(decoded->versions.back().payload, "s1");  // the oldest ones went

    // A record whose versions do not read is rewritten with this device's only.
    server.set("versions", std::string("[{\"bad\":1}]"));
    VTAssetHistoryRecord(kAssetID, {version(1, "x")}, 1).apply(server);
    EXPECT_EQ(*server.get<std::int64_t>("versionCount"), 1);
    // Going back to an empty list clears the latest date.
    cloud::Record cleared = server;
    // The stored list has to be emptied first. An empty value applied to a record that still holds
    // a version would merge that version back in.
    cleared.set("versions", std::string("[]"));
    VTAssetHistoryRecord(kAssetID, {}, 1).apply(cleared);
    EXPECT_FALSE(cleared.field("latestVersionAt"));
}

TEST(VTAssetHistoryRecordTests, DecodingARecord) {
    // Cutting the first character leaves a name that is no longer a full id. The next check has
    // the right name but the wrong type.
    EXPECT_FALSE(VTAssetHistoryRecord::initFromRecord(
        cloud::Record("VTAssetHistory", cloud::RecordID("history-" + kAssetID.string().substr(1)))));
    EXPECT_FALSE(VTAssetHistoryRecord::initFromRecord(
        cloud::Record("VTAssetProxy", cloud::RecordID(VTAssetID::historyRecordName(kAssetID)))));
    cloud::Record r("VTAssetHistory", cloud::RecordID(VTAssetID::historyRecordName(kAssetID)));
    // A versions field of the wrong kind gives an empty history instead of a failed decode, while
    // a schema version stored as a double is still read as a number.
    r.set("versions", std::int64_t{3});
    r.set("schemaVersion", 2.0);
    auto v = VTAssetHistoryRecord::initFromRecord(r);
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->versions.empty());
    EXPECT_EQ(v->schemaVersion, 2);
}

}  // namespace
}  // namespace vt
