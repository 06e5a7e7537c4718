// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreServer/Service/Watchdog.h"

#include <vector>

namespace vt::storeserver {

// Keeps a table of deadlines with actions and one thread that sleeps until the earliest, then runs
// what is due. arm(), rearm() and disarm() change the table under mutex_, which run() holds except
// while it waits or runs actions. The thread starts in the constructor and is joined in the
// destructor; entries still waiting then are dropped without running.
Watchdog::Watchdog() : thread_([this] { run(); }) {}

Watchdog::~Watchdog() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

std::uint64_t Watchdog::arm(Clock::time_point deadline, std::function<void()> action) {
    std::lock_guard lock(mutex_);
    std::uint64_t id = next_++;
    entries_.emplace(id, Entry{deadline, std::move(action)});
    // The new deadline may come before the one run() sleeps towards, so it must look again.
    wake_.notify_all();
    return id;
}

void Watchdog::rearm(std::uint64_t id, Clock::time_point deadline) {
    std::lock_guard lock(mutex_);
    if (auto it = entries_.find(id); it != entries_.end()) it->second.deadline = deadline;
}

void Watchdog::disarm(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    // Does nothing when run() has already taken the entry out.
    entries_.erase(id);
}

void Watchdog::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        auto next = Clock::time_point::max();
        std::vector<std::function<void()>> due;
        const auto now = Clock::now();
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (it->second.deadline <= now) {
                due.push_back(std::move(it->second.action));
                it = entries_.erase(it);
            } else {
                next = std::min(next, it->second.deadline);
                ++it;
            }
        }
        if (!due.empty()) {
            // Actions run unlocked, so one may call arm() or disarm() without deadlock. Afterwards
            // the table is scanned afresh, since it and the time have moved on.
            lock.unlock();
            for (auto& action : due) action();
            lock.lock();
            continue;
        }
        // Deadlines move later only, so waking at the earliest one (or on a new arm) is enough.
        if (next == Clock::time_point::max()) wake_.wait(lock);
        else wake_.wait_until(lock, next);
    }
}

}  // namespace vt::storeserver
