// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/Detail/EncoderThreadBudget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vt::platform::detail {
namespace {

void waitUntil(const std::function<bool()>& condition) {
    while (!condition()) std::this_thread::yield();
}

// Thumbnails take one thread each and fill the budget side by side; a large picture asking
// after them starts on the first thread freed rather than waiting for the count it asked
// for, and a thumbnail asking after it waits its turn.
TEST(EncoderThreadBudget, ThumbnailsFillItAndALargePictureIsServedInItsTurn) {
    EncoderThreadBudget budget(6);
    std::vector<unsigned> thumbnails;
    for (int i = 0; i < 6; ++i) thumbnails.push_back(budget.take(1));
    EXPECT_EQ(budget.threadsInUse(), 6u);

    std::mutex lock;
    std::vector<std::string> served;
    std::atomic<bool> largeMayFinish{false};
    auto serve = [&](const char* name, unsigned threads, bool holdUntilTold) {
        const unsigned taken = budget.take(threads);
        {
            std::lock_guard guard(lock);
            served.push_back(name + std::string("@") + std::to_string(taken));
        }
        if (holdUntilTold) waitUntil([&] { return largeMayFinish.load(); });
        budget.giveBack(taken);
    };
    std::thread large(serve, "large", 8, true);
    waitUntil([&] { return budget.callersWaiting() == 1; });
    std::thread later(serve, "thumbnail", 1, false);
    waitUntil([&] { return budget.callersWaiting() == 2; });

    budget.giveBack(thumbnails.back());
    thumbnails.pop_back();
    waitUntil([&] { return budget.callersWaiting() == 1; });
    EXPECT_EQ(budget.threadsInUse(), 6u);
    largeMayFinish = true;
    large.join();
    later.join();
    EXPECT_EQ(served, (std::vector<std::string>{"large@1", "thumbnail@1"}));
    for (unsigned taken : thumbnails) budget.giveBack(taken);
    EXPECT_EQ(budget.threadsInUse(), 0u);
}

// A large picture never holds the whole budget, and the next encoder starts beside it on
// what is left instead of waiting for the count it asked for.
TEST(EncoderThreadBudget, ASecondEncoderStartsBesideALargeOne) {
    struct Case {
        unsigned limit, first, second;
        unsigned firstGets, secondGets;
    };
    for (const Case& c : {Case{6, 8, 6, 5, 1}, Case{6, 3, 8, 3, 3}, Case{2, 4, 4, 1, 1}, Case{8, 1, 1, 1, 1}}) {
        EncoderThreadBudget budget(c.limit);
        const unsigned first = budget.take(c.first);
        // Holding the whole budget, the second take below would never return.
        ASSERT_EQ(first, c.firstGets) << c.limit << " " << c.first << " " << c.second;
        const unsigned second = budget.take(c.second);
        EXPECT_EQ(second, c.secondGets) << c.limit << " " << c.first << " " << c.second;
        budget.giveBack(first);
        budget.giveBack(second);
        EXPECT_EQ(budget.threadsInUse(), 0u);
    }
}

}  // namespace
}  // namespace vt::platform::detail
