// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/MultiResolutionCache.h"
#include "CacheTestSupport.h"
#include "Platform/Image/ImageDestination.h"
#include "Platform/ImageTestSupport.h"
#include "Utils/Logging/BufferedLogger.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Checks how the cache judges a source photo before working on it: whether the file is still
// arriving, how many arrival retries a path may use, and when recorded failures make it
// undecodable. Each test has its own folder, cache and manual clock, so no history crosses from
// one test to another and file ages are exact. Arrival is judged from name, size and age, with a
// second look for young files through a replaceable pause. Failures belong to a file's identity,
// while retries are counted by path.
class SourceReadinessTest : public ::testing::Test {
protected:
    test::TempDir dir;
    // Declared before the cache, so the manual clock is in place while the cache is built and
    // still there when it is destroyed.
    test::ManualClockScope clockScope;
    MultiResolutionCache cache{dir / "Caches"};

    // Lines of this test must not reach another test's capture of the log.
    void TearDown() override { BufferedLogger::shared().flushNow(); }

    fs::path jpeg(const std::string& name) {
        const fs::path file = dir / name;
        EXPECT_TRUE(platform::ImageDestination::write(test::makeTestPicture(32, 24), file, platform::ImageFormat::jpeg).ok());
        return file;
    }
    // The file's date set `age` seconds before the clock's now.
    void age(const fs::path& file, double seconds) {
        // The cast turns fractional seconds such as 2.9 into the clock's own ticks. A negative age
        // gives a date in the future.
        test::setModificationDate(file, clockScope.clock().now() - std::chrono::duration_cast<Date::duration>(
                                                                          std::chrono::duration<double>(seconds)));
    }
};

TEST_F(SourceReadinessTest, FilesStillArriving) {
    struct Case {
        std::string name;
        std::string contents;
        double age;
        bool growsDuringPause;
        bool arriving;
        bool pauses;
    };
    // The first three arrive by name alone, with data inside and an age of 100 s; the empty file
    // arrives by size. The limit for a second look lies at three seconds: 2.9 pauses, 3.0 does
    // not. A date in the future counts as young, so it pauses too.
    const std::vector<Case> cases = {
        {"IMG_2.JPG.part", "data", 100, false, true, false},
        {"IMG_1.CR3.icloud", "data", 100, false, true, false},
        {"movie.CRDOWNLOAD", "data", 100, false, true, false},
        {"empty.jpg", "", 100, false, true, false},
        {"young-still.jpg", "data", 2.9, false, false, true},
        {"settled.jpg", "data", 3.0, false, false, false},
        {"young-growing.jpg", "data", 1, true, true, true},
        {"future.jpg", "data", -10, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / c.name;
        test::writeFile(file, c.contents);
        age(file, c.age);
        int pauses = 0;
        // Stands in for the real wait and plays the writer: whatever it does to the file happens
        // between the first and the second look.
        cache.secondLookPause = [&](double seconds) {
            EXPECT_DOUBLE_EQ(seconds, 0.15);
            ++pauses;
            if (c.growsDuringPause) {
                // The text gets longer with each pause, "data+" and then "data++". With a fixed
                // suffix, a second check of the same file would find the size unchanged and call
                // it settled.
                test::writeFile(file, c.contents + std::string(std::size_t(pauses), '+'));
                // Writing gives the file a new date from the system, so its age on the manual
                // clock has to be set again.
                age(file, c.age);
            }
        };
        EXPECT_EQ(cache.isSourceStillArriving(file), c.arriving);
        // Counted before checkSourceReady, which may look at the file again and pause once more.
        EXPECT_EQ(pauses, c.pauses ? 1 : 0);
        const auto ready = cache.checkSourceReady(file);
        if (c.arriving) {
            // A success is turned into a different error, so the comparison fails cleanly instead
            // of asking a successful result for its error.
            EXPECT_EQ(ready.ok() ? CacheError::failedToLoadImage : ready.error(), CacheError::sourceStillArriving);
        } else {
            EXPECT_TRUE(ready.ok());
        }
    }
    // Unreadable attributes: not arriving, the failure is left to generation.
    EXPECT_FALSE(cache.isSourceStillArriving(dir / "missing.jpg"));
}

TEST_F(SourceReadinessTest, ArrivalRetriesAreCountedPerPath) {
    // Forty retries are granted and the forty-first is refused. Another path has its own count,
    // and forgetting a path starts it afresh.
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(cache.noteArrivalRetry(dir / "a.jpg")) << i;
    EXPECT_FALSE(cache.noteArrivalRetry(dir / "a.jpg"));
    EXPECT_TRUE(cache.noteArrivalRetry(dir / "b.jpg"));
    cache.forgetArrivalRetries(dir / "a.jpg");
    EXPECT_TRUE(cache.noteArrivalRetry(dir / "a.jpg"));
}

TEST_F(SourceReadinessTest, FailureWeightsAddUpToUndecodable) {
    const fs::path photo = jpeg("photo.jpg");
    // Weights add up to a limit of 3: two failures of weight 1 leave the photo decodable, the
    // third does not.
    cache.recordFailure(photo, 1, "x");
    cache.recordFailure(photo, 1, "x");
    EXPECT_FALSE(cache.isUndecodable(photo));
    cache.recordFailure(photo, 1, "x");
    EXPECT_TRUE(cache.isUndecodable(photo));

    // A file of no decodable kind is undecodable at its first light failure.
    const fs::path junk = dir / "notes.xyz";
    test::writeFile(junk, "not an image");
    cache.recordFailure(junk, 1, "x");
    EXPECT_TRUE(cache.isUndecodable(junk));
    // A RAW name is of a known kind even when nothing opens it.
    const fs::path raw = dir / "broken.cr3";
    test::writeFile(raw, "not a raw");
    cache.recordFailure(raw, 1, "x");
    EXPECT_FALSE(cache.isUndecodable(raw));

    // A single-level failure weighs 3.
    const fs::path other = jpeg("other.jpg");
    cache.recordFailure(other, MultiResolutionCache::kSingleLevelFailureWeight, "x");
    EXPECT_TRUE(cache.isUndecodable(other));

    // A changed file is a new identity.
    test::writeFile(other, "rewritten, longer than before........");
    EXPECT_FALSE(cache.isUndecodable(other));

    // Forgetting drops every identity of the path.
    cache.clearFailures(photo);
    EXPECT_FALSE(cache.isUndecodable(photo));
    // The photo had reached 3 before it was forgotten. Had anything been kept, this failure would
    // make it undecodable again; now it stands at 1.
    cache.recordFailure(photo, 1, "x");
    EXPECT_FALSE(cache.isUndecodable(photo));
}

TEST_F(SourceReadinessTest, NoMemoryWithoutIdentity) {
    const fs::path gone = dir / "gone.jpg";
    // Weight 3 is enough to condemn an existing file at once, so only the lack of a file to
    // identify keeps this failure from being remembered.
    cache.recordFailure(gone, 3, "x");
    EXPECT_FALSE(cache.isUndecodable(gone));
}

}  // namespace
}  // namespace vt
