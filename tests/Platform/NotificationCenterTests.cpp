// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Notifications/NotificationCenter.h"

#include "Platform/Dispatch/MainQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace vt;
using namespace vt::platform;

// Checks whom a post reaches, in which order, on which queue and for how long. Observers
// registered without a queue are called inside post itself, so their calls can be compared right
// after it. Those registered with a queue are reached only when that queue runs, so the tests sync
// or drain before they look. Each test has a centre of its own, which keeps its observers apart
// from those of the other tests.
TEST(NotificationCenter, SynchronousObserversFilterByNameAndSenderInRegistrationOrder) {
    NotificationCenter center;
    // Used only for their addresses, which tell the senders apart.
    int senderA = 0, senderB = 0;
    std::vector<std::string> calls;
    center.addObserver("A", nullptr, [&](const Notification& n) { calls.push_back("A:" + n.userInfo.at("k").stringOr("")); });
    // An empty name matches notifications of every name.
    center.addObserver("", nullptr, [&](const Notification& n) { calls.push_back("all:" + n.name); });
    center.addObserver("A", nullptr, [&](const Notification&) { calls.push_back("A-from-a"); }, &senderA);
    center.addObserver("B", nullptr, [&](const Notification&) { calls.push_back("B"); });

    // Sent by senderB, so the observer that asked for senderA is left out although the name fits.
    center.post("A", &senderB, ValueMap{{"k", Value("v")}});
    EXPECT_EQ(calls, (std::vector<std::string>{"A:v", "all:A"}));

    calls.clear();
    center.post("A", &senderA, ValueMap{{"k", Value("w")}});
    EXPECT_EQ(calls, (std::vector<std::string>{"A:w", "all:A", "A-from-a"}));

    calls.clear();
    center.post(Notification{"B", nullptr, {}});
    EXPECT_EQ(calls, (std::vector<std::string>{"all:B", "B"}));
}

TEST(NotificationCenter, HandlersMayPostAddAndRemoveWhileBeingCalled) {
    NotificationCenter center;
    std::vector<std::string> calls;
    ObserverToken first, second, late;
    // The handler reads the tokens when it is called, by which time they have been assigned. Its
    // calls enter the centre again from inside post, so post cannot hold a non-recursive lock
    // while it runs handlers.
    first = center.addObserver("go", nullptr, [&](const Notification&) {
        calls.push_back("first");
        center.removeObserver(first);
        center.removeObserver(second);  // already chosen for this post: must still not run
        // Added during a post, this observer is not called by that post, only by the next one.
        late = center.addObserver("go", nullptr, [&](const Notification&) { calls.push_back("late"); });
        center.post("nested");
    });
    second = center.addObserver("go", nullptr, [&](const Notification&) { calls.push_back("second"); });
    center.addObserver("nested", nullptr, [&](const Notification&) { calls.push_back("nested"); });

    center.post("go");
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "nested"}));

    calls.clear();
    center.post("go");
    EXPECT_EQ(calls, (std::vector<std::string>{"late"}));
}

TEST(NotificationCenter, QueuedObserversRunOnTheirQueueAndNotAfterRemoval) {
    NotificationCenter center;
    auto queue = DispatchQueue::serial("test.notifications");
    std::atomic<int> onQueue{0}, offQueue{0};
    center.addObserver("tick", queue, [&](const Notification& n) {
        EXPECT_EQ(n.userInfo.at("n").asInt(), 1);
        (queue->isCurrent() ? onQueue : offQueue)++;
    });
    center.post("tick", nullptr, ValueMap{{"n", Value(1)}});
    // The queue is serial, so this empty block runs after the delivery queued by post and its
    // return means the handler has finished.
    queue->sync([] {});
    EXPECT_EQ(onQueue, 1);
    EXPECT_EQ(offQueue, 0);

    // Delivered through the main queue, which only runs when drained: removal in between
    // must win.
    int mainCalls = 0;
    auto token = center.addObserver("tick", DispatchQueue::main(), [&](const Notification&) { ++mainCalls; });
    // The first observer is still registered and checks n on its own queue, so these posts carry
    // the same value.
    center.post("tick", nullptr, ValueMap{{"n", Value(1)}});
    MainQueue::drain();
    EXPECT_EQ(mainCalls, 1);
    center.post("tick", nullptr, ValueMap{{"n", Value(1)}});
    center.removeObserver(token);
    MainQueue::drain();
    EXPECT_EQ(mainCalls, 1);
}

TEST(NotificationCenter, PostsFromManyThreadsWhileObserversComeAndGo) {
    NotificationCenter center;
    std::atomic<int> count{0};
    center.addObserver("hit", nullptr, [&](const Notification&) { count++; });

    constexpr int kThreads = 4, kPosts = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kPosts; ++i) {
                // Each thread changes the list of observers while the others are posting. The
                // first observer stays registered throughout and must get each post exactly once:
                // 4 × 500 = 2000.
                auto extra = center.addObserver("hit", nullptr, [](const Notification&) {});
                center.post("hit");
                center.removeObserver(extra);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(count, kThreads * kPosts);
}

TEST(NotificationCenter, ScopedObservationRemovesOnDestructionAndMoves) {
    NotificationCenter center;
    int calls = 0;
    ScopedObservation outer;
    {
        ScopedObservation inner(center, center.addObserver("x", nullptr, [&](const Notification&) { ++calls; }));
        center.post("x");
        // The registration passes to outer, so the end of this block removes nothing and the next
        // post is still counted, which makes two.
        outer = std::move(inner);
    }
    center.post("x");  // the moved-from one went without removing
    EXPECT_EQ(calls, 2);
    ScopedObservation moved(std::move(outer));
    // Removes the observer before the end of the scope, so the count stays at two.
    moved.reset();
    center.post("x");
    EXPECT_EQ(calls, 2);
}
