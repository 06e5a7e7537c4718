// SPDX-License-Identifier: GPL-3.0-or-later
#include "WorkQueueTestSupport.h"

#include <gtest/gtest.h>

namespace vt {
namespace {

namespace fs = std::filesystem;

// Checks how a cache request becomes a render, a log line or a decoded picture. Requests for the
// same missing levels are joined into one batch by their key, yet each still gets its own answer
// or log line. The tests that need overlapping requests set a gate first, make the requests, then
// open the gate and settle before reading what was rendered. The cache, gate and image helpers
// come from the base fixture.
class NeighbourPrefetch : public test::WorkQueueTest {
protected:
    // The search resumes one character after each hit, so overlapping matches count too: "aa" is
    // found twice in "aaa". It matches substrings, not whole lines.
    static std::size_t occurrences(const std::string& text, const std::string& line) {
        std::size_t count = 0;
        for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
        return count;
    }
};

TEST_F(NeighbourPrefetch, BatchKeysSortTheMissingSizesAsText) {
    const fs::path photo = image("k.jpg");
    // Sorting as text puts "1024" before "256" because '1' precedes '2'; sorting as numbers would
    // give 256,1024. The middle part equals the suffix of a default transform state.
    const std::string key = MultiResolutionCache::batchKey(photo, {}, {Resolution::tiny, Resolution::medium});
    EXPECT_EQ(key, MultiResolutionCache::pathHash(photo) + "-" + XMPTransformState().cacheKeySuffix() + "-1024,256");

    // The same missing levels in another order are the same batch: one render.
    gate = std::make_unique<test::RenderGate>();
    // Counts callbacks, not renders. The lambdas hold it by reference, so settle() has to come
    // before the test ends.
    int answers = 0;
    cache->generateCaches(photo, {Resolution::tiny, Resolution::medium}, Lane::visible, 0,
                          [&](const LevelURLMap&) { ++answers; });
    cache->generateCaches(photo, {Resolution::medium, Resolution::tiny}, Lane::visible, 0,
                          [&](const LevelURLMap&) { ++answers; });
    gate->openForGood();
    settle();
    // One entry stands for both requests. Its levels are in numeric order, unlike the text order
    // of the batch key.
    EXPECT_EQ(renders(), std::vector<std::string>{"k.jpg@256,1024"});
    EXPECT_EQ(answers, 2);
}

TEST_F(NeighbourPrefetch, EachRequestLogsItsLineOnceItsBatchIsDone) {
    const std::string current4 = "⚡ HIGH PRIORITY: Generated 4 caches for current image";
    const std::vector<Resolution> all(allResolutions.begin(), allResolutions.end());

    // All valid: logged at once, nothing queued.
    const fs::path ready = image("ready.jpg");
    makeValid(ready, all);
    cache->generateCachesForCurrentImage(ready, all, Lane::visible, 1000);
    cache->generateCachesForPreviousImage(ready, all, Lane::visible, 500);
    cache->generateCachesForNextImage(ready, all, Lane::visible, 500);
    EXPECT_EQ(renderCount(), 0u);
    std::string log = newLog();
    EXPECT_EQ(occurrences(log, current4), 1u);
    EXPECT_EQ(occurrences(log, "← MEDIUM PRIORITY: Generated caches for previous image"), 1u);
    EXPECT_EQ(occurrences(log, "→ MEDIUM PRIORITY: Generated caches for next image"), 1u);

    // Undecodable with only its smallest level valid: the count of what exists, at once.
    const fs::path broken = image("broken.jpg");
    // The request below names no levels, so the 1 in its log line counts the level that exists.
    makeValid(broken, {Resolution::tiny});
    cache->recordFailure(broken, MultiResolutionCache::kUndecodableWeight, "test");
    cache->generateCachesForCurrentImage(broken, {}, Lane::visible, 1000);
    EXPECT_EQ(occurrences(newLog(), "⚡ HIGH PRIORITY: Generated 1 caches for current image"), 1u);

    // Selected twice while queued: one batch, two lines with the same count.
    gate = std::make_unique<test::RenderGate>();
    const fs::path fresh = image("fresh.jpg");
    cache->generateCachesForCurrentImage(fresh, all, Lane::visible, 1000);
    cache->generateCachesForCurrentImage(fresh, all, Lane::visible, 1000);
    gate->openForGood();
    settle();
    EXPECT_EQ(renders(), std::vector<std::string>{"fresh.jpg@256,512,1024,2048"});
    // Three is one line for ready.jpg plus two for fresh.jpg: newLog() still holds the lines that
    // the earlier checks read.
    EXPECT_EQ(occurrences(newLog(), current4), 3u);
}

TEST_F(NeighbourPrefetch, LevelImageFromResultDecodesTheAnsweredFile) {
    const fs::path level = jpeg("level.jpg");
    std::vector<std::optional<platform::Picture>> pictures;
    // An empty answer is stored as well, so the size counts calls and the index follows their
    // order.
    const auto callback = [&](std::optional<platform::Picture> picture) { pictures.push_back(std::move(picture)); };

    LevelCompletion completion = cache->levelImageFromResult(callback);
    completion(LevelResult(level));
    completion(LevelResult(GenerationError::cache(CacheError::failedToLoadImage)));
    // A successful result whose file was not created: the answer is empty, as it is for an error.
    completion(LevelResult(dir / "missing.heic"));
    ASSERT_EQ(pictures.size(), 3u);
    ASSERT_TRUE(pictures[0]);
    EXPECT_EQ(pictures[0]->width(), 32);
    EXPECT_FALSE(pictures[1]);
    EXPECT_FALSE(pictures[2]);

    // The cache is gone: nothing, without opening the file.
    pictures.clear();
    // The completion outlives the cache. level.jpg still exists, so the empty answer can only come
    // from the missing cache.
    cache.reset();
    completion(LevelResult(level));
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_FALSE(pictures[0]);
}

}  // namespace
}  // namespace vt
