// SPDX-License-Identifier: GPL-3.0-or-later
// Delayed work and timers on a ManualClock: nothing fires until time is moved, and then
// everything due fires in deadline order.
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Dispatch/MainQueue.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vt::platform {
namespace {

// Collects labels from any thread.
class Log {
public:
    // Items on concurrent queues may log from several threads at once, so the append happens under
    // the mutex.
    void add(std::string entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    // Returns a copy made under the lock, so a test compares a snapshot and no reference to the
    // vector escapes the mutex.
    std::vector<std::string> entries() {
        std::lock_guard lock(mutex_);
        return entries_;
    }

private:
    std::mutex mutex_;
    std::vector<std::string> entries_;
};

// Reads whichever clock is current at the time of the call, so start must come from the same
// ManualClockScope; a start taken under another clock would give a meaningless difference.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return Duration(Clock::current().uptime() - start).count();
}

TEST(DispatchTimer, AsyncAfterFiresOnlyWhenTimeMovesInDeadlineOrder) {
    test::ManualClockScope scope;
    auto serial = DispatchQueue::serial("test.after");
    Log log;  // one queue, so the log shows the order the items were handed on
    serial->asyncAfter(Duration(3), [&] { log.add("3s"); });
    serial->asyncAfter(Duration(1), [&] { log.add("1s"); });
    serial->asyncAfter(Duration(2), [&] { log.add("2s first"); });
    serial->asyncAfter(Duration(2), [&] { log.add("2s second"); });  // same deadline: queued order
    // A zero delay is due at once, so this item, queued last, is the only one the first drain
    // shows.
    serial->asyncAfter(Duration(0), [&] { log.add("now"); });         // due already
    bool mainRan = false;
    onMainAfter(Duration(1), [&] { mainRan = true; });

    // The log is read straight after this call, so the test relies on the drain covering the
    // serial queue's work as well as the main queue's.
    MainQueue::drain();
    EXPECT_EQ(log.entries(), (std::vector<std::string>{"now"}));

    // Stops one millisecond short of the first deadline: the log must still hold only "now", and
    // the main-queue item must not have run.
    scope.clock().advance(Duration(0.999));
    MainQueue::drain();
    EXPECT_EQ(log.entries().size(), 1u);
    EXPECT_FALSE(mainRan);

    scope.clock().advance(Duration(1.5));  // now at 2.499 s, one step across three deadlines
    MainQueue::drain();
    EXPECT_EQ(log.entries(), (std::vector<std::string>{"now", "1s", "2s first", "2s second"}));
    EXPECT_TRUE(mainRan);

    // Unlike clock().advance(), which only moves time, scope.advance() also runs what falls due,
    // so no drain follows. The clock goes from 2.499 s to 3.499 s, past the last deadline.
    scope.advance(1);
    EXPECT_EQ(log.entries().back(), "3s");
    EXPECT_EQ(log.entries().size(), 5u);
}

TEST(DispatchTimer, AdvanceAndDrainRunsEachItemAtItsDeadlineIncludingWorkItSchedules) {
    test::ManualClockScope scope;
    const auto start = Clock::current().uptime();
    std::vector<double> times;
    // Each step schedules the next from the main queue; all fall within the advance.
    std::function<void()> step = [&] {
        // The steps land at 1.0, 2.0 and 3.0; the third makes the size 3 and schedules nothing
        // more. If advance() jumped straight to 3.5 and ran the items afterwards, the first entry
        // would be 3.5.
        times.push_back(secondsSince(start));
        if (times.size() < 3) onMainAfter(Duration(1), step);
    };
    onMainAfter(Duration(1), step);
    scope.advance(3.5);
    EXPECT_EQ(times, (std::vector<double>{1.0, 2.0, 3.0}));
    EXPECT_DOUBLE_EQ(secondsSince(start), 3.5);
}

TEST(DispatchTimer, RepeatingTimerTicksOncePerIntervalCrossedUntilCancelled) {
    test::ManualClockScope scope;
    auto queue = DispatchQueue::serial("test.timer");
    std::atomic<int> ticks{0};
    DispatchTimer timer(queue, [&] { ++ticks; });
    // The first argument is the delay to the first tick and the second the interval after it,
    // giving deadlines at 1.0, 1.5, 2.0, 2.5 and so on.
    timer.schedule(Duration(1), Duration(0.5));

    MainQueue::drain();
    EXPECT_EQ(ticks.load(), 0);
    scope.clock().advance(Duration(2.2));  // one step crossing 1.0, 1.5, 2.0
    MainQueue::drain();
    // One large step still yields a tick for each deadline crossed; they are not merged into one.
    EXPECT_EQ(ticks.load(), 3);
    scope.advance(0.3);  // 2.5
    EXPECT_EQ(ticks.load(), 4);

    timer.cancel();
    EXPECT_TRUE(timer.isCancelled());
    // Another ten seconds would hold twenty more deadlines, so an unchanged count shows that
    // cancelling stopped the repetition.
    scope.advance(10);
    EXPECT_EQ(ticks.load(), 4);
}

TEST(DispatchTimer, TicksOfOneTimerNeverOverlapOnAConcurrentQueue) {
    test::ManualClockScope scope;
    std::atomic<int> running{0}, overlaps{0}, ticks{0};
    DispatchTimer timer(DispatchQueue::concurrent("test.timer.concurrent"), [&] {
        // fetch_add returns the count before this tick entered, so anything but zero means another
        // tick was still inside the handler.
        if (running.fetch_add(1) != 0) ++overlaps;
        for (int i = 0; i < 200; ++i) std::this_thread::yield();  // widen the window
        running.fetch_sub(1);
        ++ticks;
    });
    timer.schedule(Duration(0.1), Duration(0.1));
    // Deadlines run from 0.1 to 1.0 s. Stopping at 1.05 keeps half an interval of distance from
    // both the tenth and the eleventh, so rounding can't change the count.
    scope.clock().advance(Duration(1.05));  // ten ticks handed to the queue at once
    MainQueue::drain();
    EXPECT_EQ(ticks.load(), 10);
    EXPECT_EQ(overlaps.load(), 0);
}

TEST(DispatchTimer, ScheduleReplacesThePreviousScheduleAndOneShotFiresOnce) {
    test::ManualClockScope scope;
    std::atomic<int> ticks{0};
    DispatchTimer timer(DispatchQueue::serial("test.reschedule"), [&] { ++ticks; });
    timer.schedule(Duration(1), Duration(1));
    timer.schedule(Duration(5), Duration(0));  // now a one-shot at 5 s
    // The replaced schedule would have ticked at 1, 2, 3 and 4 s by now, so zero ticks proves it
    // is gone.
    scope.advance(4.9);
    EXPECT_EQ(ticks.load(), 0);
    scope.advance(10);
    EXPECT_EQ(ticks.load(), 1);
}

TEST(DispatchTimer, CancelOrDestructionDropsTicksAlreadyHandedToTheQueue) {
    test::ManualClockScope scope;
    int cancelledTicks = 0, destroyedTicks = 0;
    DispatchTimer cancelled(DispatchQueue::main(), [&] { ++cancelledTicks; });
    auto destroyed = std::make_unique<DispatchTimer>(DispatchQueue::main(), [&] { ++destroyedTicks; });
    cancelled.schedule(Duration(1), Duration(1));
    destroyed->schedule(Duration(1), Duration(1));

    // Only the clock moves here. Draining before the cancel and the reset would run both handlers
    // and defeat the test.
    scope.clock().advance(Duration(1));  // both ticks now wait on the main queue
    cancelled.cancel();
    destroyed.reset();
    scope.advance(5);
    EXPECT_EQ(cancelledTicks, 0);
    EXPECT_EQ(destroyedTicks, 0);
}

TEST(DispatchTimer, TimerRearmedFromItsHandlerKeepsFiringWithinAnAdvance) {
    test::ManualClockScope scope;
    const auto start = Clock::current().uptime();
    std::vector<double> times;
    // Declared before it is assigned because the handler captures this variable by reference and
    // re-arms the timer through it.
    std::unique_ptr<DispatchTimer> timer;
    timer = std::make_unique<DispatchTimer>(DispatchQueue::main(), [&] {
        times.push_back(secondsSince(start));
        timer->schedule(Duration(2), Duration(0));  // debounce-style re-arm
    });
    timer->schedule(Duration(1), Duration(0));
    // Each handler re-arms two seconds after its own tick: 1, 3, 5, and then 7, which lies beyond
    // this advance.
    scope.advance(6);
    EXPECT_EQ(times, (std::vector<double>{1.0, 3.0, 5.0}));
    timer.reset();
}

TEST(DispatchTimer, WorkPendingOnAManualClockIsDiscardedWhenTheClockIsReplaced) {
    // Lives outside both clock scopes because the pending lambda refers to it.
    bool fired = false;
    {
        test::ManualClockScope first;
        onMainAfter(Duration(1), [&] { fired = true; });
    }
    test::ManualClockScope second;
    // Goes well past the one-second delay, so work carried over from the first clock would show up
    // here.
    second.advance(10);
    EXPECT_FALSE(fired);
}

}  // namespace
}  // namespace vt::platform
