// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <memory>

namespace vt::platform {

using Duration = std::chrono::duration<double>;  // seconds, as the delays are written

// Every delay, debounce, time-out and "now" reads the process clock, so that tests can
// install a ManualClock and move time by hand instead of sleeping.
class Clock {
public:
    virtual ~Clock() = default;
    // Wall-clock time (dates that are stored or shown).
    virtual std::chrono::system_clock::time_point now() const = 0;
    // Monotonic time (deadlines of delayed work and timers).
    virtual std::chrono::steady_clock::time_point uptime() const = 0;
    virtual bool isManual() const { return false; }

    // The process clock: the system clock unless a test installed another.
    static Clock& current();
    // Test hook; pass nullptr to go back to the system clock. Delayed work and timers belong
    // to the clock they were scheduled on: what was pending on a ManualClock is dropped when
    // another clock is installed, and what is pending on the system clock waits while a
    // ManualClock is installed. An installed clock is kept alive for the whole process.
    static void install(std::shared_ptr<Clock> clock);
};

class SystemClock final : public Clock {
public:
    std::chrono::system_clock::time_point now() const override;
    std::chrono::steady_clock::time_point uptime() const override;
};

// A clock that only moves when told to. Advancing it fires the delayed work and timers
// that fall due, in deadline order, by handing them to their queues.
class ManualClock final : public Clock {
public:
    ManualClock();
    std::chrono::system_clock::time_point now() const override;
    std::chrono::steady_clock::time_point uptime() const override;
    bool isManual() const override { return true; }

    void advance(Duration by);
    // Advances to an exact uptime (never backwards); what falls due on the way fires.
    void advanceTo(std::chrono::steady_clock::time_point uptime);
    void setNow(std::chrono::system_clock::time_point wall);

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace vt::platform
