// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Store/CacheMetadata.h"

#include "CacheTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vt {
namespace {

using test::referenceDate;

// Checks how a cache entry's metadata is written as JSON and read back, what is made of partial or
// oddly typed JSON, which stamp answers for a level, and when a stamp is fresh against its source.
// The stored dates are seconds since 2001-01-01, so the expected values are built from plain
// numbers with referenceDate. The decoding table shares one transform state that reads back as the
// default one, so its cases differ only in the fields around it.
constexpr const char* neutralJSON = R"({"hasCrop":false,"rotation":0})";

TEST(CacheMetadataTests, WritesCompactJSONAndReadsItBack) {
    CacheMetadata metadata;
    metadata.originalModificationDate = referenceDate(700000000.25);
    metadata.cacheCreationDate = referenceDate(700000100.5);
    metadata.xmpTransform.orientation = 6;
    metadata.sourceByteSize = 123456;

    // The exact text is compared: keys in alphabetical order, no spaces, and optional fields
    // without a value left out. The version was not set above, so 3 is what a new object carries.
    // The fractions .25 and .5 are exact in binary, which keeps the digits predictable.
    EXPECT_EQ(metadata.encode(),
              R"({"cacheCreationDate":700000100.5,"formatVersion":3,"originalModificationDate":700000000.25,)"
              R"("sourceByteSize":123456,"xmpTransform":{"hasCrop":false,"orientation":6,"rotation":0}})");
    EXPECT_EQ(CacheMetadata::decode(*metadata.encode()).value(), metadata);

    // Per-level stamps, and a date with nanoseconds: both survive the trip.
    metadata.cacheCreationDate = Date(std::chrono::nanoseconds(1714554184123456789));
    // The large level has no byte size, and it must come back as absent, not as zero.
    metadata.levels.emplace();
    (*metadata.levels)[Resolution::tiny] = {referenceDate(1), referenceDate(2), 7};
    (*metadata.levels)[Resolution::large] = {referenceDate(3), referenceDate(4), std::nullopt};
    const auto decoded = CacheMetadata::decode(*metadata.encode());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->levels, metadata.levels);
    // Compared as seconds, not as dates: near 736 million seconds neighbouring doubles lie about
    // 119 ns apart, so the stored number cannot carry every nanosecond.
    EXPECT_EQ(platform::secondsSinceReferenceDate(decoded->cacheCreationDate),
              platform::secondsSinceReferenceDate(metadata.cacheCreationDate));

    // A develop state without a JSON form cannot be written.
    metadata.xmpTransform.exposure = NAN;
    EXPECT_FALSE(metadata.encode());
}

TEST(CacheMetadataTests, ReadsOlderAndForeignForms) {
    const std::string state = neutralJSON;
    // The JSON and what decoding must give. The single date is the one kept in modificationDate,
    // if there was one.
    struct Case {
        std::string json;
        bool readable;
        double original, created;
        std::int64_t version;
        std::optional<std::int64_t> byteSize;
        std::optional<double> single;
    };
    // The zeros are placeholders, since the loop skips the field checks for a case that must not
    // decode.
    const auto unreadable = [](std::string json) { return Case{std::move(json), false, 0, 0, 0, {}, {}}; };
    // Optional numbers of the wrong kind do not spoil an entry: version "3" or 3.5 reads as 1 and
    // size "9" as absent, while 3.0 counts as the whole number 3. Dates and the transform state
    // are required, so a missing date without a single one to replace it, a date given as text, a
    // state without hasCrop, cut-off text or a top-level array makes the entry unreadable.
    const Case cases[] = {
        // The oldest form: one date for both, no version.
        {R"({"modificationDate":5000,"xmpTransform":)" + state + "}", true, 5000, 5000, 1, std::nullopt, 5000},
        // Both dates win over the single one, which is still kept.
        {R"({"originalModificationDate":1,"cacheCreationDate":2,"modificationDate":3,"formatVersion":3,"xmpTransform":)" +
             state + "}",
         true, 1, 2, 3, std::nullopt, 3},
        // Only one of the pair: the single date stands for both.
        {R"({"cacheCreationDate":2,"modificationDate":3,"xmpTransform":)" + state + "}", true, 3, 3, 1, std::nullopt, 3},
        {R"({"originalModificationDate":1,"cacheCreationDate":2,"formatVersion":"3","sourceByteSize":"9","xmpTransform":)" +
             state + "}",
         true, 1, 2, 1, std::nullopt, std::nullopt},
        {R"({"originalModificationDate":1,"cacheCreationDate":2,"formatVersion":3.0,"sourceByteSize":9,"xmpTransform":)" +
             state + "}",
         true, 1, 2, 3, 9, std::nullopt},
        {R"({"originalModificationDate":1,"cacheCreationDate":2,"formatVersion":3.5,"xmpTransform":)" + state + "}", true,
         1, 2, 1, std::nullopt, std::nullopt},
        unreadable(R"({"xmpTransform":)" + state + "}"),
        unreadable(R"({"cacheCreationDate":2,"xmpTransform":)" + state + "}"),
        unreadable(R"({"originalModificationDate":"2024-01-01T00:00:00Z","cacheCreationDate":2,"xmpTransform":)" + state +
                   "}"),
        unreadable(R"({"originalModificationDate":1,"cacheCreationDate":2,"formatVersion":3})"),
        unreadable(R"({"originalModificationDate":1,"cacheCreationDate":2,"formatVersion":3,"xmpTransform":{"rotation":0}})"),
        unreadable(R"({"originalModificationDate":1,"cacheCreationDate":2,)"),
        unreadable(R"([1,2])"),
    };
    for (const Case& c : cases) {
        const auto metadata = CacheMetadata::decode(c.json);
        // Stops the test on a mismatch, because the lines below look into the decoded value.
        ASSERT_EQ(metadata.ok(), c.readable) << c.json;
        if (!c.readable) continue;
        EXPECT_EQ(metadata->originalModificationDate, referenceDate(c.original)) << c.json;
        EXPECT_EQ(metadata->cacheCreationDate, referenceDate(c.created)) << c.json;
        EXPECT_EQ(metadata->formatVersion, c.version) << c.json;
        EXPECT_EQ(metadata->sourceByteSize, c.byteSize) << c.json;
        EXPECT_EQ(metadata->modificationDate.has_value(), c.single.has_value()) << c.json;
        if (c.single) {
            EXPECT_EQ(*metadata->modificationDate, referenceDate(*c.single)) << c.json;
        }
        EXPECT_EQ(metadata->xmpTransform, XMPTransformState());
        EXPECT_FALSE(metadata->levels) << c.json;
    }
    EXPECT_EQ(CacheMetadata::decode(R"({"xmpTransform":)" + state + "}").error().message, "Missing date information");
}

TEST(CacheMetadataTests, StampsPerLevel) {
    // Levels are keyed by their size in pixels: 256 is tiny and 512 is small. The 512 stamp lacks
    // its original date, 999 matches no level and x holds no object, yet none of them makes the
    // rest unreadable.
    const auto metadata = CacheMetadata::decode(
        R"({"originalModificationDate":1,"cacheCreationDate":2,"formatVersion":3,"sourceByteSize":9,)"
        R"("xmpTransform":{"hasCrop":false,"rotation":0},"levels":{)"
        R"("256":{"originalModificationDate":10,"cacheCreationDate":20,"sourceByteSize":90},)"
        R"("512":{"cacheCreationDate":20},"999":{"originalModificationDate":1,"cacheCreationDate":2},"x":4}})");
    ASSERT_TRUE(metadata);
    using Stamp = CacheMetadata::LevelStamp;
    EXPECT_EQ(metadata->stampFor(Resolution::tiny), (Stamp{referenceDate(10), referenceDate(20), 90}));
    EXPECT_EQ(metadata->stampFor(Resolution::small), std::nullopt);  // unreadable stamp
    // Once per-level stamps are present, a level without one gets nothing; it does not fall back
    // to the dates of the whole entry.
    EXPECT_EQ(metadata->stampFor(Resolution::large), std::nullopt);

    // Entries that keep one stamp per variant: it stands for every level.
    CacheMetadata variantWide = *metadata;
    // With no level table at all, the entry's own dates and size, 1, 2 and 9, answer for each
    // level.
    variantWide.levels.reset();
    EXPECT_EQ(variantWide.stampFor(Resolution::large), (Stamp{referenceDate(1), referenceDate(2), 9}));
}

TEST(CacheMetadataTests, FreshnessComparesCreationWithTheSourceDateAndSize) {
    // A stamp is fresh when it was created no earlier than second 1000 and its recorded size is
    // exactly 10. An unknown size fails even with a later creation date.
    const SourceIdentity source{referenceDate(1000), 10};
    struct Case {
        double created;
        std::optional<std::int64_t> size;
        bool fresh;
    } cases[] = {
        {1000, 10, true},    // equal dates pass
        {1000.001, 10, true},
        {999.999, 10, false},
        {2000, 11, false},   // grown by one byte
        {2000, std::nullopt, false},
    };
    for (const Case& c : cases) {
        // The stamp's original date is 0 throughout, unlike the source's 1000, so a fresh result
        // shows that this date plays no part.
        EXPECT_EQ(CacheMetadata::isFresh({referenceDate(0), referenceDate(c.created), c.size}, source), c.fresh)
            << c.created;
    }
}

}  // namespace
}  // namespace vt
