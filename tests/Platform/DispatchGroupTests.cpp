// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/MainQueue.h"

#include <gtest/gtest.h>

#include <atomic>

namespace vt::platform {
namespace {

TEST(DispatchGroup, NotifyRunsOnceAfterEveryMemberHasLeft) {
    DispatchGroup group;
    auto queue = DispatchQueue::concurrent("test.group");
    std::atomic<int> done{0};
    int doneAtNotify = -1, notifications = 0;

    group.enter();  // a member that is not queue work, such as a callback still to come
    for (int i = 0; i < 20; ++i) group.async(queue, [&] { ++done; });
    group.notify(DispatchQueue::main(), [&] {
        doneAtNotify = done.load();
        ++notifications;
    });

    MainQueue::drain();
    EXPECT_EQ(notifications, 0);  // the manual member is still in
    group.leave();
    MainQueue::drain();
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(doneAtNotify, 20);

    // An empty group notifies straight away; a stray leave changes nothing.
    group.leave();
    group.notify(DispatchQueue::main(), [&] { ++notifications; });
    MainQueue::drain();
    EXPECT_EQ(notifications, 2);
}

TEST(DispatchGroup, WaitReturnsWhenEmptyAndTimesOutWhileMembersRemain) {
    DispatchGroup group;
    auto queue = DispatchQueue::serial("test.group.wait");
    std::atomic<int> done{0};
    for (int i = 0; i < 5; ++i) group.async(queue, [&] { ++done; });
    EXPECT_TRUE(group.wait());
    EXPECT_EQ(done.load(), 5);

    group.enter();
    EXPECT_FALSE(group.wait(Duration(0)));
    group.leave();
    EXPECT_TRUE(group.wait(Duration(0)));
}

TEST(DispatchGroup, WaitInsideQueueWorkDoesNotStarveTheMembers) {
    // Items that wait for a group whose members run on other queues block pool threads;
    // the members still get threads of their own.
    auto waiters = DispatchQueue::concurrent("test.group.waiters");
    std::atomic<int> finished{0};
    for (int w = 0; w < 12; ++w) {
        waiters->async([&] {
            DispatchGroup group;
            std::atomic<int> members{0};
            for (int m = 0; m < 3; ++m) group.async(DispatchQueue::serial("test.group.member"), [&] { ++members; });
            if (group.wait() && members == 3) ++finished;
        });
    }
    MainQueue::drain();
    EXPECT_EQ(finished.load(), 12);
}

}  // namespace
}  // namespace vt::platform
