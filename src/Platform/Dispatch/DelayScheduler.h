// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/DispatchQueue.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace vt::platform::detail {

using TimePoint = std::chrono::steady_clock::time_point;
using Nanos = std::chrono::steady_clock::duration;

// What a DispatchTimer shares with the scheduler.
struct TimerState {
    TimerState(QueuePtr q, Work h) : queue(std::move(q)), handler(std::move(h)) {}
    const QueuePtr queue;
    const Work handler;
    std::atomic<bool> cancelled{false};
    // Ticks of one timer never overlap, even on a concurrent queue.
    std::mutex handlerMutex;
    // Guarded by the scheduler's lock.
    bool armed = false;
    bool onManualClock = false;
    std::pair<TimePoint, std::uint64_t> key{};
    Nanos interval{0};
};

// Holds delayed work and timer deadlines, measured on the process clock, and hands each
// to its queue when it falls due.
//
// Under a clock that runs by itself one thread waits for the earliest deadline. Under a
// ManualClock nothing falls due until the clock is advanced. Work belongs to the clock it
// was scheduled on: installing another clock discards what was pending on a manual clock
// (it could never fall due), while work pending on the system clock waits, and fires once
// the system clock is back.
class DelayScheduler {
public:
    static DelayScheduler& shared();

    void installClock(std::shared_ptr<Clock> clock);

    void schedule(Duration delay, QueuePtr queue, Work work);
    void scheduleTimer(const std::shared_ptr<TimerState>& timer, Duration firstDelay, Duration interval);
    void cancelTimer(const std::shared_ptr<TimerState>& timer);

    // Due work taken out of the scheduler, to be handed to its queue.
    struct Fired {
        TimePoint deadline;
        QueuePtr queue;
        Work work;
        void dispatch() { queue->async(std::move(work)); }
    };
    // For ManualClock: takes the earliest work of `clock` that is due at `upTo`, re-arming
    // a repeating timer one interval after this deadline.
    std::optional<Fired> takeDue(const Clock* clock, TimePoint upTo);
    // The earliest pending deadline on `clock`, if it is the installed clock.
    std::optional<TimePoint> nextDeadline(const Clock* clock);

    // Starts the thread that waits for deadlines, if it is not running yet.
    void startThread();

    DelayScheduler();
    DelayScheduler(const DelayScheduler&) = delete;
    DelayScheduler& operator=(const DelayScheduler&) = delete;

private:
    using Key = std::pair<TimePoint, std::uint64_t>;
    struct Entry {
        QueuePtr queue;
        Work work;                           // plain delayed work
        std::shared_ptr<TimerState> timer;   // or a timer tick
    };
    using Entries = std::map<Key, Entry>;

    Entries& entriesFor(bool manual) { return manual ? manual_ : realtime_; }
    void insertLocked(TimePoint deadline, Entry entry);
    void startThreadLocked();
    void armTimerLocked(const std::shared_ptr<TimerState>& timer, TimePoint deadline);
    Fired popLocked(Entries& entries, TimePoint now, bool catchUp);
    static Work tickFor(const std::shared_ptr<TimerState>& timer);
    void threadMain();

    std::mutex mutex_;
    std::condition_variable changed_;
    Clock* clock_;                            // the installed clock
    Entries realtime_;                        // scheduled on a clock that runs by itself
    Entries manual_;                          // scheduled on the installed ManualClock
    std::uint64_t sequence_ = 0;
    bool threadStarted_ = false;
    // Every clock ever installed stays alive: Clock::current() hands out references.
    std::vector<std::shared_ptr<Clock>> installed_;
};

// The clock Clock::current() returns when none was installed.
Clock& systemClock();
// The installed clock, or null for the system clock.
std::atomic<Clock*>& installedClock();

}  // namespace vt::platform::detail
