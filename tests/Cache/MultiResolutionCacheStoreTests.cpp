// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/MultiResolutionCache.h"
#include "Cache/Store/CacheMetadata.h"

#include "CacheTestSupport.h"
#include "Platform/Files/Paths.h"
#include "Platform/Foundation/SHA256.h"
#include "Utils/Logging/BufferedLogger.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <set>

namespace vt {
namespace {

namespace fs = std::filesystem;
using test::referenceDate;
using test::setModificationDate;
using test::writeFile;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Checks the bookkeeping of the cache: the names on disk, when a level counts as valid, and how
// metadata is written and merged. No pixels are involved, as level files just hold the text "heic"
// and the source is ten bytes of text with a date set by hand. The usual order is to stamp the
// source, write the level files, write the variant's metadata with that stamp and then ask for
// validity, and renderLevels bundles the first three steps. The stamp comes first so that a source
// changed during a render can be told from the one that was read. A manual clock supplies the
// creation dates, which makes each comparison of dates exact.
constexpr double sourceSeconds = 700000000;  // the source's modification date

class CacheStoreTest : public testing::Test {
protected:
    // The members are initialized before this body runs, so the path is ready even though it is
    // declared further down.
    CacheStoreTest() {
        writeFile(image, "0123456789");
        setModificationDate(image, referenceDate(sourceSeconds));
    }

    // Level files of `levels` for the state, then their metadata, stamped as of `seconds`.
    void renderLevels(const XMPTransformState& state, std::vector<Resolution> levels, double seconds) {
        // The clock is set before the stamp is taken, because the stamp's time becomes the
        // creation date that is later compared with the source's date.
        clock.clock().setNow(referenceDate(seconds));
        const auto stamp = cache.stampSource(image);
        for (Resolution level : levels) writeFile(cache.levelURL(image, level, state), "heic");
        const auto written = cache.writeVariantMetadata(image, state, levels, stamp);
        // A failed ASSERT leaves only this helper and not the calling test, which carries on with
        // whatever is on disk.
        ASSERT_TRUE(written);
        ASSERT_EQ(written.value(), MultiResolutionCache::MetadataWrite::written);
    }

    void writeNeutralMetadata(const std::string& json) { writeFile(cache.metadataURL(image, neutral), json); }

    // Writing changes the file's date, so the wanted date has to be set afterwards.
    void changeSource(const std::string& contents, double seconds) {
        writeFile(image, contents);
        setModificationDate(image, referenceDate(seconds));
    }

    // Lists levels from small to large whatever order they were rendered in, which is the order
    // the expected lists use.
    std::vector<Resolution> validLevels(const XMPTransformState& state) const {
        std::vector<Resolution> valid;
        for (Resolution level : allResolutions)
            if (cache.isCacheValid(image, level, state)) valid.push_back(level);
        return valid;
    }

    test::TempDir dir;
    // Puts a settable clock in place for the length of a test, so that creation dates do not
    // depend on when the test runs.
    test::ManualClockScope clock;
    // Nothing creates this folder beforehand. NamesOnDisk expects it to exist once the cache has
    // been constructed.
    MultiResolutionCache cache{dir / "Caches" / "Plumbrook"};
    const fs::path image = dir / "Photos" / "IMG_0001.jpg";
    const XMPTransformState neutral;
    // Has no settings and differs from the neutral state only by its second argument. That is
    // enough for a variant of its own, with the suffix _x8bbf1e90 used throughout these tests.
    const XMPTransformState adjusted{std::nullopt, 6};
};

TEST_F(CacheStoreTest, NamesOnDisk) {
    // The hash is written out because it names folders that outlive the program. A change in how
    // it is computed would leave every existing cache folder unfound.
    EXPECT_EQ(MultiResolutionCache::pathHash("/Volumes/Archive/2024/IMG_0412.CR3"),
              "9ae33e84ea36ccde1559b19cb748cc924e4aed6ee5c69a55e7156169c475faec");
    EXPECT_EQ(MultiResolutionCache::pathHash("/Volumes/Archive/2024/IMG_0412.CR3/"),
              MultiResolutionCache::pathHash("/Volumes/Archive/2024/IMG_0412.CR3"));
    // Not standardized: another spelling of one file is another folder.
    EXPECT_NE(MultiResolutionCache::pathHash("/Volumes/Archive/./2024/IMG_0412.CR3"),
              MultiResolutionCache::pathHash("/Volumes/Archive/2024/IMG_0412.CR3"));

    // Worked out here straight from the path's text, independently of the cache's own naming.
    const fs::path folder = dir / "Caches" / "Plumbrook" / platform::SHA256::hexHash(image.string());
    EXPECT_TRUE(fs::is_directory(dir / "Caches" / "Plumbrook"));
    EXPECT_EQ(cache.levelURL(image, Resolution::medium, neutral), folder / "1024.heic");
    EXPECT_EQ(cache.metadataURL(image, neutral), folder / "metadata.json");
    // Fixed for the same reason as the folder hash: another suffix for the same state would orphan
    // the variants already on disk.
    EXPECT_EQ(cache.variantSuffix(image, adjusted), "_x8bbf1e90");
    EXPECT_EQ(cache.levelURL(image, Resolution::tiny, adjusted), folder / "256_x8bbf1e90.heic");
    EXPECT_EQ(cache.metadataURL(image, adjusted), folder / "metadata_x8bbf1e90.json");

    // The override provider's answer names the variant, the empty text included.
    cache.cacheSuffixOverrideProvider = [&](const fs::path& url) -> std::optional<std::string> {
        if (url == image) return "";
        return std::nullopt;
    };
    EXPECT_EQ(cache.levelURL(image, Resolution::large, adjusted), folder / "2048.heic");
    EXPECT_EQ(cache.variantSuffix(dir / "other.jpg", adjusted), "_x8bbf1e90");

    EXPECT_EQ(MultiResolutionCache::shared().cacheDirectory, platform::Paths::cachesFolder());
    EXPECT_EQ(&MultiResolutionCache::shared(), &MultiResolutionCache::shared());
}

TEST_F(CacheStoreTest, ValidityOfHandWrittenEntries) {
    // The neutral state as it is stored. The cases that expect a valid level depend on this
    // decoding to exactly the state the check asks with.
    const std::string state = R"("xmpTransform":{"hasCrop":false,"rotation":0})";
    const auto entry = [&](const std::string& fields) { return "{" + fields + "," + state + "}"; };
    struct Case {
        const char* name;
        // Without a value no metadata file is written, which is a different case from a file that
        // cannot be parsed.
        std::optional<std::string> metadata;
        bool levelFile;
        bool valid;
    };
    // Most cases change one thing in the fresh entry. In these dates 7e8 is the source's own date,
    // and the source has 10 bytes. A level is valid when its creation date is not before the
    // source's date, the size matches, the version is 3, the state is equal and the level file
    // exists. Equal dates pass, and a millisecond earlier does not. Where level stamps are present
    // they decide instead of the variant's fields, and a level without one is not valid.
    const Case cases[] = {
        {"fresh", entry(R"("originalModificationDate":7e8,"cacheCreationDate":700000010,"formatVersion":3,"sourceByteSize":10)"),
         true, true},
        {"created at the source's date",
         entry(R"("originalModificationDate":7e8,"cacheCreationDate":7e8,"formatVersion":3,"sourceByteSize":10)"), true, true},
        {"created before the source's date",
         entry(R"("originalModificationDate":7e8,"cacheCreationDate":699999999.999,"formatVersion":3,"sourceByteSize":10)"),
         true, false},
        {"no byte size", entry(R"("originalModificationDate":7e8,"cacheCreationDate":700000010,"formatVersion":3)"), true,
         false},
        {"source grew by a byte",
         entry(R"("originalModificationDate":7e8,"cacheCreationDate":700000010,"formatVersion":3,"sourceByteSize":9)"), true,
         false},
        {"version 2", entry(R"("originalModificationDate":7e8,"cacheCreationDate":700000010,"formatVersion":2,"sourceByteSize":10)"),
         true, false},
        {"no version", entry(R"("originalModificationDate":7e8,"cacheCreationDate":700000010,"sourceByteSize":10)"), true, false},
        {"older single-date entry", entry(R"("modificationDate":700000010,"sourceByteSize":10)"), true, false},
        {"no dates", entry(R"("formatVersion":3,"sourceByteSize":10)"), true, false},
        {"no develop state",
         std::string(R"({"originalModificationDate":7e8,"cacheCreationDate":700000010,"formatVersion":3,"sourceByteSize":10})"),
         true, false},
        {"other develop state",
         std::string(R"({"originalModificationDate":7e8,"cacheCreationDate":700000010,"formatVersion":3,"sourceByteSize":10,)"
                     R"("xmpTransform":{"hasCrop":false,"rotation":0,"temperature":0}})"),
         true, false},
        {"corrupt", std::string(R"({"originalModificationDate":7e8,"cacheCrea)"), true, false},
        {"no metadata file", std::nullopt, true, false},
        {"no level file",
         entry(R"("originalModificationDate":7e8,"cacheCreationDate":700000010,"formatVersion":3,"sourceByteSize":10)"), false,
         false},
        {"fresh stamp for the level",
         entry(R"("originalModificationDate":1,"cacheCreationDate":1,"formatVersion":3,"sourceByteSize":10,)"
               R"("levels":{"1024":{"originalModificationDate":7e8,"cacheCreationDate":700000010,"sourceByteSize":10}})"),
         true, true},
        {"stale stamp for the level under fresh variant fields",
         entry(R"("originalModificationDate":7e8,"cacheCreationDate":700000010,"formatVersion":3,"sourceByteSize":10,)"
               R"("levels":{"1024":{"originalModificationDate":1,"cacheCreationDate":1,"sourceByteSize":10}})"),
         true, false},
        {"stamps for other levels only",
         entry(R"("originalModificationDate":7e8,"cacheCreationDate":700000010,"formatVersion":3,"sourceByteSize":10,)"
               R"("levels":{"256":{"originalModificationDate":7e8,"cacheCreationDate":700000010,"sourceByteSize":10}})"),
         true, false},
    };
    for (const Case& c : cases) {
        // Clears what the previous case left, or the cases without metadata or without a level
        // file would find the old ones.
        fs::remove_all(cache.imageFolder(image));
        if (c.metadata) writeNeutralMetadata(*c.metadata);
        if (c.levelFile) writeFile(cache.levelURL(image, Resolution::medium, neutral), "heic");
        EXPECT_EQ(cache.isCacheValid(image, Resolution::medium, neutral), c.valid) << c.name;
    }

    // Without a readable source nothing is valid.
    fs::remove(image);
    EXPECT_FALSE(cache.isCacheValid(image, Resolution::medium, neutral));
}

TEST_F(CacheStoreTest, ImagesTheProvidersAnswerForNeedOnlyAReadableCurrentEntry) {
    const fs::path offline = "/Volumes/Offline Disk/IMG_7.CR3";  // not there
    // The empty suffix files the offline image under the plain names, although the tests below ask
    // with the adjusted state.
    cache.cacheSuffixOverrideProvider = [&](const fs::path& url) -> std::optional<std::string> {
        if (url == offline) return "";
        return std::nullopt;
    };
    const auto writeEntry = [&](const std::string& json) {
        writeFile(cache.levelURL(offline, Resolution::tiny, adjusted), "heic");
        writeFile(cache.metadataURL(offline, adjusted), json);
    };
    // Written for another state, long before the source's date, without a size: all ignored.
    writeEntry(R"({"modificationDate":1,"formatVersion":3,"xmpTransform":{"hasCrop":false,"rotation":0}})");
    EXPECT_EQ(cache.levelURL(offline, Resolution::tiny, adjusted).filename(), "256.heic");
    // The suffix alone is not enough. The source cannot be inspected and no provider vouches for
    // it yet, so there is nothing to check the entry against.
    EXPECT_FALSE(cache.isCacheValid(offline, Resolution::tiny, adjusted));  // no identity yet

    cache.sourceIdentityProvider = [&](const fs::path& url) -> std::optional<SourceIdentity> {
        if (url == offline) return SourceIdentity{referenceDate(9e8), 42};
        return std::nullopt;
    };
    EXPECT_EQ(cache.sourceIdentity(offline), (SourceIdentity{referenceDate(9e8), 42}));
    // The entry is dated 1, the source 9e8, the sizes cannot be compared and the state is a
    // different one, yet the level is valid. What still counts is a level file and metadata that
    // has the current version and a develop state, as the next checks show.
    EXPECT_TRUE(cache.isCacheValid(offline, Resolution::tiny, adjusted));
    EXPECT_FALSE(cache.isCacheValid(offline, Resolution::small, adjusted));  // no level file

    writeEntry(R"({"modificationDate":1,"formatVersion":2,"xmpTransform":{"hasCrop":false,"rotation":0}})");
    EXPECT_FALSE(cache.isCacheValid(offline, Resolution::tiny, adjusted));
    // Here the version is right but the develop state is missing, and that alone is enough to
    // refuse the entry.
    writeEntry(R"({"modificationDate":1,"formatVersion":3})");
    EXPECT_FALSE(cache.isCacheValid(offline, Resolution::tiny, adjusted));

    // Other images are inspected as usual.
    EXPECT_EQ(cache.sourceIdentity(image)->byteSize, 10);
}

TEST_F(CacheStoreTest, EachDevelopStateHasItsOwnVariant) {
    renderLevels(neutral, {allResolutions.begin(), allResolutions.end()}, sourceSeconds + 60);
    renderLevels(adjusted, {Resolution::tiny, Resolution::large}, sourceSeconds + 120);

    std::set<std::string> names;
    // Comparing the whole set also catches extra files, such as a temporary one left behind by the
    // metadata write.
    for (const auto& entry : fs::directory_iterator(cache.imageFolder(image))) names.insert(entry.path().filename());
    EXPECT_EQ(names, (std::set<std::string>{"256.heic", "512.heic", "1024.heic", "2048.heic", "metadata.json",
                                            "256_x8bbf1e90.heic", "2048_x8bbf1e90.heic", "metadata_x8bbf1e90.json"}));

    EXPECT_EQ(validLevels(neutral), (std::vector<Resolution>{allResolutions.begin(), allResolutions.end()}));
    EXPECT_EQ(validLevels(adjusted), (std::vector<Resolution>{Resolution::tiny, Resolution::large}));
    // Not adjusted, so named like the neutral variant, but a different state.
    const XMPTransformState zeroTemperature = [] {
        XMPTransformState s;
        s.temperature = 0;
        return s;
    }();
    EXPECT_EQ(cache.levelURL(image, Resolution::tiny, zeroTemperature), cache.levelURL(image, Resolution::tiny, neutral));
    EXPECT_TRUE(validLevels(zeroTemperature).empty());

    // Newest metadata first: the adjusted variant was written second, and the empty text stands
    // for the neutral one.
    EXPECT_EQ(cache.cachedVariantSuffixes(image), (std::vector<std::string>{"_x8bbf1e90", ""}));
}

TEST_F(CacheStoreTest, WrittenMetadataStampsTheSourceAsItWasRead) {
    clock.clock().setNow(referenceDate(sourceSeconds + 30));
    const auto stamp = cache.stampSource(image);
    // Time moves on between the stamp and the write. The creation date expected below is +30 and
    // not +35, because a source saved at, say, +32 must come out newer than the level made from
    // the earlier bytes.
    clock.clock().setNow(referenceDate(sourceSeconds + 35));  // the render took five seconds
    writeFile(cache.levelURL(image, Resolution::small, adjusted), "heic");
    ASSERT_EQ(cache.writeVariantMetadata(image, adjusted, {Resolution::small}, stamp).value(),
              MultiResolutionCache::MetadataWrite::written);

    const std::string text = test::readFile(cache.metadataURL(image, adjusted));
    EXPECT_EQ(text.find('\n'), std::string::npos);  // compact
    const auto metadata = CacheMetadata::decode(text);
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->originalModificationDate, referenceDate(sourceSeconds));
    EXPECT_EQ(metadata->cacheCreationDate, referenceDate(sourceSeconds + 30));
    EXPECT_EQ(metadata->xmpTransform, adjusted);
    EXPECT_EQ(metadata->formatVersion, 3);
    EXPECT_EQ(metadata->sourceByteSize, 10);
    // The single date belongs to the older form of an entry. It is still read but no longer
    // written.
    EXPECT_FALSE(metadata->modificationDate);
    EXPECT_TRUE(cache.isCacheValid(image, Resolution::small, adjusted));
}

TEST_F(CacheStoreTest, RegeneratingOneLevelLeavesStaleSiblingsStale) {
    renderLevels(neutral, {allResolutions.begin(), allResolutions.end()}, sourceSeconds + 60);
    // With the size unchanged, only the date can show that the four levels are out of date.
    changeSource("9876543210", sourceSeconds + 100);  // same size, later date
    EXPECT_TRUE(validLevels(neutral).empty());

    // Rewrites the metadata file shared by all four levels. The other three have to keep their
    // stamps of +60, which are older than the source's +100. One stamp for the whole variant would
    // make their old pictures look fresh.
    renderLevels(neutral, {Resolution::tiny}, sourceSeconds + 200);
    EXPECT_EQ(validLevels(neutral), (std::vector<Resolution>{Resolution::tiny}));

    renderLevels(neutral, {Resolution::large, Resolution::medium}, sourceSeconds + 300);
    // The 512 level was not rendered again, so it stays stale while the others around it are
    // valid.
    EXPECT_EQ(validLevels(neutral), (std::vector<Resolution>{Resolution::tiny, Resolution::medium, Resolution::large}));
}

TEST_F(CacheStoreTest, SiblingStampsOfAnEntryWithoutLevelStampsCarryOver) {
    // An entry with one stamp for the whole variant, fresh for the 256 and 512 px files there.
    writeFile(cache.levelURL(image, Resolution::tiny, neutral), "heic");
    writeFile(cache.levelURL(image, Resolution::small, neutral), "heic");
    writeNeutralMetadata(R"({"originalModificationDate":7e8,"cacheCreationDate":700000010,"formatVersion":3,)"
                         R"("sourceByteSize":10,"xmpTransform":{"hasCrop":false,"rotation":0}})");
    EXPECT_EQ(validLevels(neutral), (std::vector<Resolution>{Resolution::tiny, Resolution::small}));

    // Writing the 1024 level turns the entry into one with a stamp per level. The two files
    // already there inherit the variant's old stamp, or they would lose their validity although
    // nothing about them changed.
    renderLevels(neutral, {Resolution::medium}, sourceSeconds + 60);
    EXPECT_EQ(validLevels(neutral), (std::vector<Resolution>{Resolution::tiny, Resolution::small, Resolution::medium}));
    // A level file written later without its metadata (a batch that failed half-way) is not
    // covered by any stamp.
    writeFile(cache.levelURL(image, Resolution::large, neutral), "heic");
    // When the stamps were carried over there was no 2048 file, so none was made for it, and a
    // file that appears later gains nothing from its siblings' stamps.
    EXPECT_FALSE(cache.isCacheValid(image, Resolution::large, neutral));

    // The source changes: the carried stamps are as stale as the variant's were.
    changeSource("0123456789", sourceSeconds + 100);
    renderLevels(neutral, {Resolution::tiny}, sourceSeconds + 200);
    // The inherited stamps of +10 and the 1024 level's own of +60 are both older than the source's
    // new date of +100, so only the level just rendered counts.
    EXPECT_EQ(validLevels(neutral), (std::vector<Resolution>{Resolution::tiny}));
}

TEST_F(CacheStoreTest, EntriesOfAnotherStateOrVersionLendNoStamps) {
    XMPTransformState zeroTemperature;
    zeroTemperature.temperature = 0;  // same file names as the neutral state
    renderLevels(zeroTemperature, {Resolution::small}, sourceSeconds + 60);
    // Overwrites the other state's metadata, since both use metadata.json. The 512 file is still
    // there but shows the other state, so its stamp must not be taken over.
    renderLevels(neutral, {Resolution::tiny}, sourceSeconds + 70);
    EXPECT_EQ(validLevels(neutral), (std::vector<Resolution>{Resolution::tiny}));
    // Its metadata is gone with the overwrite. States that share names replace each other.
    EXPECT_TRUE(validLevels(zeroTemperature).empty());

    writeNeutralMetadata(R"({"originalModificationDate":7e8,"cacheCreationDate":700000010,"formatVersion":2,)"
                         R"("sourceByteSize":10,"xmpTransform":{"hasCrop":false,"rotation":0}})");
    // The 256 file is still on disk, but the entry describing it is now version 2, so nothing is
    // inherited and only the new level is valid.
    renderLevels(neutral, {Resolution::medium}, sourceSeconds + 80);
    EXPECT_EQ(validLevels(neutral), (std::vector<Resolution>{Resolution::medium}));
}

TEST_F(CacheStoreTest, ASourceRewrittenDuringTheRenderIsNeverStampedFresh) {
    struct Case {
        const char* name;
        std::string contents;
        double modifiedAt;  // seconds after the stamp was taken (may be before it)
        bool removed = false;
    };
    // Each case defeats a simpler check. The stamp is taken at +60, so −0.004 gives a date that
    // the rule for creation dates would accept, and −60 restores the original date exactly and
    // leaves only 11 bytes against 10. The source therefore has to be compared with what it was
    // when stamped.
    const Case cases[] = {
        {"same size, later date", "abcdefghij", 2},
        // A file system whose timestamps run behind the process clock.
        {"same size, date before the stamp", "abcdefghij", -0.004},
        {"grown, same date", "0123456789+", -60},
        {"removed", "", 0, true},
    };
    for (const Case& c : cases) {
        // Each case starts without metadata, as the check that none was written would otherwise
        // find the previous case's file.
        fs::remove_all(cache.imageFolder(image));
        changeSource("0123456789", sourceSeconds);
        clock.clock().setNow(referenceDate(sourceSeconds + 60));
        const auto stamp = cache.stampSource(image);

        if (c.removed) {
            fs::remove(image);
        } else {
            changeSource(c.contents, sourceSeconds + 60 + c.modifiedAt);
        }
        writeFile(cache.levelURL(image, Resolution::tiny, neutral), "heic");
        const auto written = cache.writeVariantMetadata(image, neutral, {Resolution::tiny}, stamp);
        ASSERT_TRUE(written) << c.name;
        // A changed source is an outcome and not an error: the result holds a value, and the
        // metadata file is simply not written. The level file stays behind without a stamp and so
        // is not valid.
        EXPECT_EQ(written.value(), MultiResolutionCache::MetadataWrite::sourceChanged) << c.name;
        EXPECT_FALSE(fs::exists(cache.metadataURL(image, neutral))) << c.name;
        EXPECT_FALSE(cache.isCacheValid(image, Resolution::tiny, neutral)) << c.name;
    }
}

TEST_F(CacheStoreTest, WritingWithoutASourceOrAFolder) {
    const fs::path missing = dir / "Photos" / "gone.jpg";
    clock.clock().setNow(referenceDate(800000000));
    const auto stamp = cache.stampSource(missing);
    EXPECT_FALSE(stamp.identity);

    // The image folder is the writer's to create, before its levels.
    EXPECT_FALSE(cache.writeVariantMetadata(missing, neutral, {Resolution::tiny}, stamp));

    writeFile(cache.levelURL(missing, Resolution::tiny, neutral), "heic");
    ASSERT_TRUE(cache.writeVariantMetadata(missing, neutral, {Resolution::tiny}, stamp));
    const auto metadata = CacheMetadata::decode(test::readFile(cache.metadataURL(missing, neutral)));
    ASSERT_TRUE(metadata);
    // With no file to take a date from, the time of the stamp stands in for the modification date.
    // The size stays unset, and an entry without a size is not valid against a readable source, as
    // the hand-written cases show.
    EXPECT_EQ(metadata->originalModificationDate, referenceDate(800000000));
    EXPECT_FALSE(metadata->sourceByteSize);
}

// A metadata write waits for the disk while it holds its file; a write of another image's
// (the folder on show's, while another folder's work runs in the idle class) goes on meanwhile.
TEST_F(CacheStoreTest, AMetadataWriteHoldsUpNoWriteOfAnotherImage) {
    const fs::path slow = dir / "Photos" / "far.jpg";
    writeFile(slow, "far");
    writeFile(cache.levelURL(slow, Resolution::tiny, neutral), "heic");
    // Its metadata so far is a pipe: its write stays in the read it merges with until the
    // pipe's writer lets go.
    const fs::path pipePath = cache.metadataURL(slow, neutral);
    // Opening a pipe for reading blocks until someone opens it for writing, which holds the first
    // write at a known point without depending on timing.
    ASSERT_EQ(::mkfifo(pipePath.c_str(), 0600), 0);
    auto slowWrite = std::async(std::launch::async, [&] {
        return cache.writeVariantMetadata(slow, neutral, {Resolution::tiny}, cache.stampSource(slow));
    });
    int pipe = -1;
    // A non-blocking open for writing fails as long as nobody reads the pipe, so success proves
    // that the other thread has reached its read. The loop also ends if that write finishes early,
    // and the check below then fails instead of the loop running forever.
    while (pipe < 0 && slowWrite.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        pipe = ::open(pipePath.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // opens once the write reads
    ASSERT_GE(pipe, 0);

    writeFile(cache.levelURL(image, Resolution::tiny, neutral), "heic");
    auto write = std::async(std::launch::async, [&] {
        return cache.writeVariantMetadata(image, neutral, {Resolution::tiny}, cache.stampSource(image));
    });
    // Bounded, so that a write held up fails the test instead of hanging it.
    const bool wentOn = write.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    ::close(pipe);
    // Checked only after the pipe is closed. Closing ends the read of the first write, and without
    // that the calls to get below could wait forever.
    EXPECT_TRUE(wentOn);
    EXPECT_TRUE(write.get());
    EXPECT_TRUE(slowWrite.get());
    EXPECT_EQ(validLevels(neutral), std::vector<Resolution>{Resolution::tiny});
}

TEST_F(CacheStoreTest, VariantSuffixesNewestMetadataFileFirst) {
    const fs::path folder = cache.imageFolder(image);
    // The contents are an empty object because the listing goes by name and date only.
    const auto entry = [&](const std::string& name, double seconds) {
        writeFile(folder / name, "{}");
        setModificationDate(folder / name, referenceDate(seconds));
    };
    // The two real metadata files are the oldest. The others, with a wrong extension, a leading
    // dot, a level's name or a wrong prefix, are all newer, so accepting one of them would put it
    // at the front of the list.
    entry("metadata.json", 100);
    entry("metadata_x0badf00d.json", 200);
    entry("metadata_x12345678.txt", 300);
    entry(".metadata_x99999999.json", 400);
    entry("256.heic", 500);
    entry("meta_x1.json", 600);
    EXPECT_EQ(cache.cachedVariantSuffixes(image), (std::vector<std::string>{"_x0badf00d", ""}));

    setModificationDate(folder / "metadata.json", referenceDate(300));
    EXPECT_EQ(cache.cachedVariantSuffixes(image), (std::vector<std::string>{"", "_x0badf00d"}));
    // A photo without a cache folder gives an empty list and no error.
    EXPECT_TRUE(cache.cachedVariantSuffixes(dir / "never cached.jpg").empty());
}

// The first line logged by the action. The line of a failed check goes to the shared
// buffered log, whose flush echoes it to standard output. The shared file logger sends standard error into the log file when it is
// created, so standard error is kept aside meanwhile.
std::string loggedBy(const std::function<void()>& action) {
    // The duplicate remembers where standard error pointed before the action. It is put back
    // afterwards, so later test output does not end up in the log file.
    const int savedError = ::dup(STDERR_FILENO);
    CaptureStdout();
    action();
    // Has to happen before the captured output is collected, as lines still in the buffer would be
    // missing from it.
    BufferedLogger::shared().flushNow();
    const std::string out = GetCapturedStdout();
    ::dup2(savedError, STDERR_FILENO);
    ::close(savedError);
    // With no line break in the output, find gives npos and the whole text is returned. Nothing
    // logged therefore gives an empty string.
    return out.substr(0, out.find('\n'));
}

TEST_F(CacheStoreTest, VerifyingWhatWasJustWritten) {
    XMPTransformState current = adjusted;
    // Captures the local state by reference, so assigning to it later changes what the check asks
    // for, just as an edited sidecar would.
    cache.xmpTransformProvider = [&](const fs::path&) -> std::optional<XMPTransformState> { return current; };
    renderLevels(adjusted, {Resolution::medium}, sourceSeconds + 60);

    EXPECT_EQ(loggedBy([&] { cache.verifyJustWritten(image, Resolution::medium, adjusted); }), "");

    current = neutral;  // the sidecar changed meanwhile
    // The neutral state has an empty file suffix, but the message still shows a key for it, so the
    // two states can be told apart in the log.
    EXPECT_EQ(loggedBy([&] { cache.verifyJustWritten(image, Resolution::medium, adjusted); }),
              "‼️ [REFRESH] entry just written is NOT valid: IMG_0001.jpg 1024px — written with _x8bbf1e90, "
              "the check asks for _x440262db (DIFFERENT KEYS)");

    current = adjusted;
    // The contents stay the same and only the date moves, to +90 against a stamp of +60. The keys
    // now agree, so the message has to point to freshness.
    changeSource("0123456789", sourceSeconds + 90);
    EXPECT_EQ(loggedBy([&] { cache.verifyJustWritten(image, Resolution::medium, adjusted); }),
              "‼️ [REFRESH] entry just written is NOT valid: IMG_0001.jpg 1024px — written with _x8bbf1e90, "
              "the check asks for _x8bbf1e90 (same key: freshness or version)");
}

}  // namespace
}  // namespace vt
