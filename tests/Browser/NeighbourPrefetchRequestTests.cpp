// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Neighbours/NeighbourPrefetch.h"
#include "Cache/MultiResolutionCache.h"
#include "Platform/Dispatch/MainQueue.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <mutex>
#include <set>

namespace vt {
namespace {

namespace fs = std::filesystem;

// Which images the prefetch asks the cache to render, for a selection in a list of `count`.
std::set<std::string> requestedFor(int count, int selectedIndex, bool listed = true) {
    test::TempDir dir;
    MultiResolutionCache cache(dir / "cache");
    std::mutex lock;
    std::set<std::string> rendered;
    // The generator replaces real rendering: it records the file name and reports success with no
    // levels. The name set is guarded by a lock because the cache may call this away from the
    // test's thread.
    cache.batchGenerator = [&](const fs::path& image, const std::vector<Resolution>&, const XMPTransformState&) {
        const std::lock_guard guard(lock);
        rendered.insert(image.filename().string());
        return Result<MultiResolutionCache::GeneratedLevels, GenerationError>(MultiResolutionCache::GeneratedLevels{});
    };
    std::vector<ImageFile> images;
    for (int i = 0; i < count; ++i) images.emplace_back(dir / ("p" + std::to_string(i) + ".jpg"), Date());
    // With `listed` false the index is ignored and the selection is a path absent from the list.
    // Otherwise `at` throws on an index outside the list.
    const ImageFile selected = listed ? images.at(std::size_t(selectedIndex)) : ImageFile(dir / "other.jpg", Date());
    requestNeighbourPrefetch(cache, images, selected);
    // The request returns before its work is done, so the empty block waits for a turn on the
    // processing queue and the loop repeats that until the cache is idle. Draining the main queue
    // then runs what was posted there while the locals captured above still exist.
    cache.processingQueue->sync([] {});
    while (!cache.isWorkQueueIdle()) cache.processingQueue->sync([] {});
    platform::MainQueue::drain();
    const std::lock_guard guard(lock);
    return rendered;
}

TEST(NeighbourPrefetchRequest, AsksForTheSelectedImageAndTheNeighboursThatExist) {
    using Names = std::set<std::string>;
    // Index 2 of 5 asks for 1, 2 and 3. The ends do not wrap round: index 0 gives 0 and 1, without
    // p4.
    EXPECT_EQ(requestedFor(5, 2), (Names{"p1.jpg", "p2.jpg", "p3.jpg"}));
    EXPECT_EQ(requestedFor(5, 0), (Names{"p0.jpg", "p1.jpg"})) << "no previous image";
    EXPECT_EQ(requestedFor(5, 4), (Names{"p3.jpg", "p4.jpg"})) << "no next image";
    EXPECT_EQ(requestedFor(1, 0), (Names{"p0.jpg"}));
    EXPECT_EQ(requestedFor(3, 0, false), Names{}) << "a selection not in the list asks for nothing";
}

}  // namespace
}  // namespace vt
