// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/KeyedLocks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <optional>
#include <thread>

namespace vt::platform {
namespace {

// A second thread takes and releases key "b" while "a" is still held, then blocks on "a" until the
// first holder lets go. If keys shared one lock, the wait on the promise would never end.
TEST(KeyedLocks, HoldersOfOneKeyTakeTurnsWhileOtherKeysGoOn) {
    KeyedLocks locks;
    std::optional<KeyedLocks::Held> first;
    first.emplace(locks, "a");
    std::atomic<bool> firstLetGo{false};
    std::promise<void> otherKeyTaken;
    std::thread second([&] {
        { const auto other = locks.lock("b"); }
        otherKeyTaken.set_value();
        const auto same = locks.lock("a");
        EXPECT_TRUE(firstLetGo);
    });
    otherKeyTaken.get_future().wait();
    // Set before the release; otherwise the second thread could enter and still read false.
    firstLetGo = true;
    first.reset();
    second.join();
    // Given back by everyone: the key is free again.
    const auto again = locks.lock("a");
}

}  // namespace
}  // namespace vt::platform
