// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/DelayScheduler.h"

#include "Platform/Dispatch/NoDestructor.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <thread>

#include <pthread.h>

namespace vt::platform::detail {

namespace {

// Delays beyond this are treated as "about never" rather than overflowing the clock.
constexpr Duration kLongestDelay = Duration(1e9);

// Clamps to between 0 and 1e9 seconds, then rounds to the nearest clock tick. With nanosecond
// ticks the upper limit is 1e18, which leaves room in a signed 64-bit count (about 9.2e18) to add
// the current uptime.
Nanos toNanos(Duration d) {
    return std::chrono::round<Nanos>(std::clamp(d, Duration(0), kLongestDelay));
}

}  // namespace

// The detached timer thread loops on this object until the process ends, so it must not be
// destroyed during exit.
DelayScheduler& DelayScheduler::shared() {
    static NoDestructor<DelayScheduler> scheduler;
    return scheduler.get();
}

DelayScheduler::DelayScheduler() : clock_(&systemClock()) {}

namespace {

// Made before main, with its thread, on the main thread: a thread keeps the priority and the
// scheduling class of the thread that starts it, and the first delay is often asked for by
// background or idle work, which would leave every timer of the process waiting behind the
// rest of the machine.
[[maybe_unused]] const bool timerThreadStartedAtLaunch = [] {
    DelayScheduler::shared().startThread();
    return true;
}();

}  // namespace

void DelayScheduler::installClock(std::shared_ptr<Clock> clock) {
    Entries dropped;
    {
        std::lock_guard lock(mutex_);
        Clock* next = clock ? clock.get() : &systemClock();
        // Installing the clock already in use changes nothing, so its pending manual work is kept.
        if (next == clock_) return;
        if (clock && std::find(installed_.begin(), installed_.end(), clock) == installed_.end()) {
            installed_.push_back(clock);
        }
        installedClock().store(clock.get(), std::memory_order_release);
        clock_ = next;
        dropped.swap(manual_);
        // Dropped timers are disarmed but not cancelled, so scheduleTimer can arm them again on
        // the new clock.
        for (auto& [key, entry] : dropped) {
            if (entry.timer) entry.timer->armed = false;
        }
    }
    // The timer thread may be asleep without a time limit under a manual clock, or until a
    // deadline of the former clock; it has to look again.
    changed_.notify_all();
    // `dropped` goes here, outside the lock: its work may own objects with destructors.
}

void DelayScheduler::schedule(Duration delay, QueuePtr queue, Work work) {
    // Work without a delay skips the map, so under a ManualClock it reaches its queue without any
    // advance.
    if (delay <= Duration(0)) {
        queue->async(std::move(work));
        return;
    }
    std::lock_guard lock(mutex_);
    insertLocked(clock_->uptime() + toNanos(delay), Entry{std::move(queue), std::move(work), nullptr});
}

void DelayScheduler::scheduleTimer(const std::shared_ptr<TimerState>& timer, Duration firstDelay,
                                   Duration interval) {
    bool tickNow = false;
    // Declared outside the locked block so that the old entry is destroyed after the mutex is
    // released.
    Entry replaced;
    {
        std::lock_guard lock(mutex_);
        if (timer->cancelled.load(std::memory_order_acquire)) return;
        if (timer->armed) {
            auto& entries = entriesFor(timer->onManualClock);
            if (auto it = entries.find(timer->key); it != entries.end()) {
                replaced = std::move(it->second);
                entries.erase(it);
            }
            timer->armed = false;
        }
        // Zero marks a one-shot timer, so a positive interval that rounds to zero is raised to one
        // tick. This also keeps the division in popLocked from dividing by zero.
        timer->interval = interval > Duration(0) ? std::max(toNanos(interval), Nanos(1)) : Nanos(0);
        const TimePoint now = clock_->uptime();
        if (firstDelay <= Duration(0)) {
            tickNow = true;
            if (timer->interval > Nanos(0)) armTimerLocked(timer, now + timer->interval);
        } else {
            armTimerLocked(timer, now + toNanos(firstDelay));
        }
    }
    // Handed over after the lock is released, so the queue's code does not run under mutex_.
    if (tickNow) timer->queue->async(tickFor(timer));
}

// The flag is set before the lock is taken, so a concurrent scheduleTimer either sees it or leaves
// an armed entry for this call to remove. A tick already queued sees the flag and skips the
// handler. A handler that is already running is not waited for, so a handler may cancel its own
// timer.
void DelayScheduler::cancelTimer(const std::shared_ptr<TimerState>& timer) {
    timer->cancelled.store(true, std::memory_order_release);
    // Declared before the lock guard, so it is destroyed after the guard has released the mutex.
    Entry removed;
    std::lock_guard lock(mutex_);
    if (!timer->armed) return;
    auto& entries = entriesFor(timer->onManualClock);
    if (auto it = entries.find(timer->key); it != entries.end()) {
        removed = std::move(it->second);
        entries.erase(it);
    }
    timer->armed = false;
}

// Tests that the front entry is due, since popLocked does not. With a one-second timer due at 1
// and upTo at 3, repeated calls return the ticks at 1, 2 and 3, then nothing, because the next is
// armed for 4.
std::optional<DelayScheduler::Fired> DelayScheduler::takeDue(const Clock* clock, TimePoint upTo) {
    std::lock_guard lock(mutex_);
    if (clock != clock_ || manual_.empty() || manual_.begin()->first.first > upTo) return std::nullopt;
    return popLocked(manual_, upTo, false);
}

std::optional<TimePoint> DelayScheduler::nextDeadline(const Clock* clock) {
    std::lock_guard lock(mutex_);
    if (clock != clock_) return std::nullopt;
    const Entries& entries = entriesFor(clock_->isManual());
    if (entries.empty()) return std::nullopt;
    return entries.begin()->first.first;
}

void DelayScheduler::insertLocked(TimePoint deadline, Entry entry) {
    const bool manual = clock_->isManual();
    auto& entries = entriesFor(manual);
    // The sequence number keeps keys unique and lets entries with equal deadlines fire in the
    // order they were inserted.
    const Key key{deadline, sequence_++};
    const bool earliest = entries.empty() || key < entries.begin()->first;
    entries.emplace(key, std::move(entry));
    if (manual) return;
    // A failed start leaves threadStarted_ false, so the next insert on a self-running clock tries
    // again. Once the thread runs, only a new front entry has to wake it; for others it already
    // wakes early enough.
    if (!threadStarted_) {
        startThreadLocked();
    } else if (earliest) {
        changed_.notify_all();
    }
}

void DelayScheduler::startThread() {
    std::lock_guard lock(mutex_);
    if (!threadStarted_) startThreadLocked();
}

void DelayScheduler::startThreadLocked() {
    try {
        std::thread([this] { threadMain(); }).detach();
        threadStarted_ = true;
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "dispatch: cannot start the timer thread: %s\n", error.what());
    }
}

// The key is stored so that cancelling or rescheduling can find the entry directly. The lock must
// stay held from reading sequence_ until insertLocked has used it.
void DelayScheduler::armTimerLocked(const std::shared_ptr<TimerState>& timer, TimePoint deadline) {
    timer->armed = true;
    timer->onManualClock = clock_->isManual();
    timer->key = Key{deadline, sequence_};  // the key insertLocked is about to use
    insertLocked(deadline, Entry{timer->queue, nullptr, timer});
}

// Needs a non-empty map. A repeating timer is armed again here, before its tick is dispatched, so
// the next deadline follows from this one and not from when the handler runs.
DelayScheduler::Fired DelayScheduler::popLocked(Entries& entries, TimePoint now, bool catchUp) {
    auto it = entries.begin();
    const TimePoint deadline = it->first.first;
    Entry entry = std::move(it->second);
    entries.erase(it);
    Fired fired{deadline, std::move(entry.queue), std::move(entry.work)};
    if (const auto& timer = entry.timer) {
        timer->armed = false;
        if (!timer->cancelled.load(std::memory_order_acquire) && timer->interval > Nanos(0)) {
            // With deadline 10, interval 3 and now 20, next starts at 13; catching up adds 10 / 3
            // = 3 whole intervals, giving 22. The ticks at 13, 16 and 19 are skipped and the timer
            // keeps its rhythm.
            TimePoint next = deadline + timer->interval;
            // A clock that runs by itself skips the ticks that were missed while the
            // queue was busy; a manual clock fires once for every interval it crosses.
            if (catchUp && next <= now) next += ((now - deadline) / timer->interval) * timer->interval;
            armTimerLocked(timer, next);
        }
        fired.work = tickFor(timer);
    }
    return fired;
}

// The tick shares ownership of the timer, and tests for cancellation only once it holds
// handlerMutex, so a cancel made while it waited behind another tick still counts.
Work DelayScheduler::tickFor(const std::shared_ptr<TimerState>& timer) {
    return [timer] {
        std::lock_guard lock(timer->handlerMutex);
        if (!timer->cancelled.load(std::memory_order_acquire)) timer->handler();
    };
}

// Holds mutex_ except while waiting or dispatching. Every wake goes back to the top of the loop,
// because the clock or the front entry may have changed meanwhile.
void DelayScheduler::threadMain() {
    ::pthread_setname_np(::pthread_self(), "vt-dispatch-time");
    std::unique_lock lock(mutex_);
    for (;;) {
        if (clock_->isManual() || realtime_.empty()) {
            changed_.wait(lock);
            continue;
        }
        const TimePoint now = clock_->uptime();
        const TimePoint deadline = realtime_.begin()->first.first;
        if (deadline > now) {
            changed_.wait_for(lock, deadline - now);
            continue;
        }
        {
            // The lock is released before dispatch so that the queue's code may call the scheduler
            // again. The inner block destroys the fired entry before the lock is retaken.
            Fired fired = popLocked(realtime_, now, true);
            lock.unlock();
            fired.dispatch();
        }
        lock.lock();
    }
}

}  // namespace vt::platform::detail
