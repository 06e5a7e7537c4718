// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/InFlightWork.h"

#include "Platform/Dispatch/NoDestructor.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace vt::platform::detail {

namespace {

// Keeps one process-wide count of unfinished background items and lets a pump sleep until it
// reaches zero or the main queue has work. Both events wake the sleeper, which then checks its
// condition again.
struct Counter {
    std::atomic<std::int64_t> count{0};
    std::mutex mutex;
    std::condition_variable changed;
};

Counter& counter() {
    static NoDestructor<Counter> instance;
    return instance.get();
}

void wakeWaiters(Counter& c) {
    // Taking the lock orders this wake-up after a waiter's check of its condition.
    { std::lock_guard lock(c.mutex); }
    c.changed.notify_all();
}

}  // namespace

void InFlightWork::queued() {
    counter().count.fetch_add(1, std::memory_order_relaxed);
}

void InFlightWork::finished() {
    Counter& c = counter();
    // fetch_sub returns the value before the decrement, so 1 means this was the last item; going
    // from 3 to 2 wakes nobody.
    if (c.count.fetch_sub(1, std::memory_order_acq_rel) == 1) wakeWaiters(c);
}

void InFlightWork::mainQueued() {
    wakeWaiters(counter());
}

void InFlightWork::waitUntilIdleOr(const std::function<bool()>& mainHasWork) {
    Counter& c = counter();
    std::unique_lock lock(c.mutex);
    // mainHasWork runs with the counter's mutex held, so it must not call back into finished() or
    // mainQueued().
    c.changed.wait(lock, [&] { return c.count.load(std::memory_order_acquire) == 0 || mainHasWork(); });
}

bool InFlightWork::idle() {
    return counter().count.load(std::memory_order_acquire) == 0;
}

}  // namespace vt::platform::detail
