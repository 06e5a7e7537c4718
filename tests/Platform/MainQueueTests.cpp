// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/MainQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace vt::platform {
namespace {

// Checks how work posted to the main queue runs when the test itself does the pumping: one turn at
// a time, drained together with background queues, or announced to an installed executor. The
// tests share one process-wide main queue, so each empties it before it ends, and the executor
// test takes its executor out again. The queued lambdas refer to locals of the test, which is
// another reason to pump before returning.
TEST(MainQueue, WorkQueuedDuringATurnRunsInTheNextTurn) {
    std::vector<std::string> ran;
    onMain([&] {
        ran.push_back("a");
        onMain([&] { ran.push_back("c"); });
    });
    onMain([&] { ran.push_back("b"); });

    MainQueue::runPending();
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b"}));
    MainQueue::runPending();
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
    // The count is of items run by this call, and both turns above have left nothing behind.
    EXPECT_EQ(MainQueue::drain(), 0u);
}

TEST(MainQueue, DrainRunsWorkThatBackgroundQueuesSendToMainUntilAllIsQuiet) {
    auto serial = DispatchQueue::serial("test.background");
    auto concurrent = DispatchQueue::concurrent("test.background.concurrent");
    std::vector<std::string> ran;  // main queue only
    std::atomic<bool> syncRanOnMainThread{false};

    serial->async([&] {
        onMain([&] {
            ran.push_back("first hop");
            concurrent->async([&] { onMain([&] { ran.push_back("second hop"); }); });
        });
        // A background item that waits for the main queue while the pump waits for it.
        DispatchQueue::main()->sync([&] { syncRanOnMainThread = MainQueue::isMainThread(); });
    });

    // The three are the two hops and the block sent with sync; the two items run by the background
    // queues are not counted.
    EXPECT_EQ(MainQueue::drain(), 3u);
    EXPECT_EQ(ran, (std::vector<std::string>{"first hop", "second hop"}));
    EXPECT_TRUE(syncRanOnMainThread);
}

TEST(MainQueue, MainThreadIsTheAdoptedOne) {
    EXPECT_TRUE(MainQueue::isMainThread());
    // Both start as true, so a lambda that never ran would fail the test.
    bool onWorker = true, onPlainThread = true;
    auto queue = DispatchQueue::serial("test.thread");
    queue->async([&] { onWorker = MainQueue::isMainThread(); });
    MainQueue::drain();
    std::thread([&] { onPlainThread = MainQueue::isMainThread(); }).join();
    EXPECT_FALSE(onWorker);
    EXPECT_FALSE(onPlainThread);
    EXPECT_EQ(DispatchQueue::main()->kind(), DispatchQueue::Kind::main);
}

TEST(MainQueue, InstalledExecutorIsWokenForEachNewItemAndRunsThePendingWork) {
    struct CountingExecutor : MainQueueExecutor {
        std::atomic<int> wakeUps{0};
        void wakeUp() override { ++wakeUps; }
    };
    auto executor = std::make_shared<CountingExecutor>();
    int ran = 0;
    onMain([&] { ++ran; });  // queued before the executor: woken on install
    MainQueue::installExecutor(executor);
    EXPECT_EQ(executor->wakeUps.load(), 1);
    // sync returns only after the worker has queued its item, so the wake-up can be counted on the
    // next line.
    DispatchQueue::serial("test.wake")->sync([&] { onMain([&] { ++ran; }); });
    EXPECT_EQ(executor->wakeUps.load(), 2);
    MainQueue::runPending();
    EXPECT_EQ(ran, 2);

    MainQueue::installExecutor(nullptr);
    onMain([&] { ++ran; });
    EXPECT_EQ(executor->wakeUps.load(), 2);
    MainQueue::drain();
    EXPECT_EQ(ran, 3);
}

}  // namespace
}  // namespace vt::platform
