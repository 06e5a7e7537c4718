// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Image/Detail/EncoderThreadBudget.h"

#include <gtest/gtest.h>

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

// Thumbnails take one thread each and fill the budget side by side; a large picture that asks
// for more than the budget gets all of it, and a thumbnail asking after it waits its turn
// even when a thread is free before the large picture can start.
TEST(EncoderThreadBudget, ThumbnailsFillItAndALargePictureIsServedInItsTurn) {
    EncoderThreadBudget budget(6);
    std::vector<unsigned> thumbnails;
    for (int i = 0; i < 6; ++i) thumbnails.push_back(budget.take(1));
    EXPECT_EQ(budget.threadsInUse(), 6u);

    std::mutex lock;
    std::vector<std::string> served;
    auto serve = [&](const char* name, unsigned threads) {
        const unsigned taken = budget.take(threads);
        {
            std::lock_guard guard(lock);
            served.push_back(name + std::string("@") + std::to_string(taken));
        }
        budget.giveBack(taken);
    };
    std::thread large(serve, "large", 8);
    waitUntil([&] { return budget.callersWaiting() == 1; });
    std::thread later(serve, "thumbnail", 1);
    waitUntil([&] { return budget.callersWaiting() == 2; });

    for (unsigned taken : thumbnails) budget.giveBack(taken);
    large.join();
    later.join();
    EXPECT_EQ(served, (std::vector<std::string>{"large@6", "thumbnail@1"}));
    EXPECT_EQ(budget.threadsInUse(), 0u);
}

}  // namespace
}  // namespace vt::platform::detail
