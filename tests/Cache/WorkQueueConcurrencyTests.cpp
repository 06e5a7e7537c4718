// SPDX-License-Identifier: GPL-3.0-or-later
#include "WorkQueueTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>

namespace vt {
namespace {

namespace fs = std::filesystem;

class WorkQueueConcurrency : public test::WorkQueueTest {};

// Many threads ask for the same images at once, with as many items in flight as the program
// runs side by side; some renders fail and are retried, and the browser changes folder in the
// middle: every request is still answered exactly once, and no level is rendered twice at once.
TEST_F(WorkQueueConcurrency, EveryRequestIsAnsweredExactlyOnce) {
    cache->maxItemsInFlight = std::max<std::size_t>(4, MultiResolutionCache::defaultItemsInFlight());
    // A render takes a while, as a real one does, so that renders of one level could meet.
    renderWork = [] {
        for (int i = 0; i < 2000; ++i) std::this_thread::yield();
    };
    constexpr int kImages = 150;
    constexpr int kThreads = 4;
    constexpr int kPerThread = 250;
    constexpr int kRequests = kThreads * kPerThread;

    std::vector<fs::path> photos;
    for (int i = 0; i < kImages; ++i) {
        photos.push_back(image(std::to_string(i) + ".jpg"));
        if (i % 5 == 0) failNext(photos.back(), {CacheError::failedToLoadImage});
        if (i % 7 == 0) failNext(photos.back(), {CacheError::sourceStillArriving});
    }
    cache->setPriorityDirectory(dir / "Shoot");

    std::array<std::atomic<int>, kRequests> answers{};
    std::atomic<int> answered{0};
    std::atomic<int> issued{0};
    std::mutex issuedLock;
    std::condition_variable halfway;

    const auto request = [&](int thread, int j) {
        const int id = thread * kPerThread + j;
        // The threads ask for the same image at about the same time, in other words.
        const fs::path& photo = photos[static_cast<std::size_t>((j * 7) % kImages)];
        const Lane lane = (j % 2) ? Lane::prefetch : Lane::visible;
        const auto count = [&answers, &answered, id] {
            answers[static_cast<std::size_t>(id)].fetch_add(1);
            answered.fetch_add(1);
        };
        if (j % 3 == 0) {
            const std::vector<Resolution> levels =
                ((j + thread) % 2) ? std::vector<Resolution>{} : std::vector<Resolution>{Resolution::medium, Resolution::tiny};
            cache->generateCaches(photo, levels, lane, 0, [count](const LevelURLMap&) { count(); });
        } else {
            const Resolution level = allResolutions[static_cast<std::size_t>(j % 4)];
            cache->generateCache(photo, level, 0, lane, 0, [count](const LevelResult&) { count(); });
        }
        if (j % 11 == 0) cache->markVisible(photo);
        if (j % 50 == 0) cache->setPriorityImage(photo);
        if (issued.fetch_add(1) + 1 == kRequests / 2) {
            std::lock_guard guard(issuedLock);
            halfway.notify_all();
        }
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int j = 0; j < kPerThread; ++j) request(t, j);
        });
    {
        std::unique_lock guard(issuedLock);
        halfway.wait(guard, [&] { return issued.load() >= kRequests / 2; });
    }
    cache->cancelQueuedPrefetch();
    for (auto& thread : threads) thread.join();

    // Retries wait on the process clock: move it until everything is answered.
    for (int step = 0; step < 400 && answered.load() < kRequests; ++step) advance(0.25);
    settle();

    EXPECT_EQ(answered.load(), kRequests);
    int wrong = 0;
    for (int id = 0; id < kRequests; ++id)
        if (answers[static_cast<std::size_t>(id)].load() != 1) ++wrong;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(overlappingRenderCount(), 0);
    EXPECT_TRUE(cache->isWorkQueueIdle());
    EXPECT_EQ(cache->debugCounts().generatingKeys, 0);
}

}  // namespace
}  // namespace vt
