// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace vt::storeserver {

// Runs an action when its deadline passes unless it was pushed back or dropped first: how a
// stream that stops moving is ended. One thread for all; actions must be quick.
class Watchdog {
public:
    using Clock = std::chrono::steady_clock;
    Watchdog();
    ~Watchdog();

    std::uint64_t arm(Clock::time_point deadline, std::function<void()> action);
    void rearm(std::uint64_t id, Clock::time_point deadline);
    void disarm(std::uint64_t id);

private:
    void run();

    struct Entry {
        Clock::time_point deadline;
        std::function<void()> action;
    };
    std::mutex mutex_;
    std::condition_variable wake_;
    std::map<std::uint64_t, Entry> entries_;
    std::uint64_t next_ = 1;
    bool stopping_ = false;
    std::thread thread_;
};

// Arms on construction, disarms when it goes.
class WatchdogGuard {
public:
    WatchdogGuard(Watchdog& dog, std::chrono::duration<double> timeout, std::function<void()> action)
        : dog_(dog), timeout_(std::chrono::duration_cast<Watchdog::Clock::duration>(timeout)),
          id_(dog.arm(Watchdog::Clock::now() + timeout_, std::move(action))) {}
    ~WatchdogGuard() { dog_.disarm(id_); }
    WatchdogGuard(const WatchdogGuard&) = delete;
    WatchdogGuard& operator=(const WatchdogGuard&) = delete;
    // Progress: the whole timeout again from now.
    void pushBack() { dog_.rearm(id_, Watchdog::Clock::now() + timeout_); }
    // Progress, but the end no later than `latest` (which itself never moves earlier).
    void pushBack(Watchdog::Clock::time_point latest) { dog_.rearm(id_, std::min(Watchdog::Clock::now() + timeout_, latest)); }

private:
    Watchdog& dog_;
    Watchdog::Clock::duration timeout_;
    std::uint64_t id_;
};

}  // namespace vt::storeserver
