// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/Clock.h"

#include "Platform/Dispatch/DelayScheduler.h"
#include "Platform/Dispatch/NoDestructor.h"

#include <algorithm>
#include <atomic>

namespace vt::platform {

namespace detail {

Clock& systemClock() {
    static NoDestructor<SystemClock> clock;
    return clock.get();
}

std::atomic<Clock*>& installedClock() {
    static constinit std::atomic<Clock*> clock{nullptr};
    return clock;
}

}  // namespace detail

Clock& Clock::current() {
    Clock* installed = detail::installedClock().load(std::memory_order_acquire);
    return installed ? *installed : detail::systemClock();
}

void Clock::install(std::shared_ptr<Clock> clock) {
    detail::DelayScheduler::shared().installClock(std::move(clock));
}

std::chrono::system_clock::time_point SystemClock::now() const {
    return std::chrono::system_clock::now();
}

std::chrono::steady_clock::time_point SystemClock::uptime() const {
    return std::chrono::steady_clock::now();
}

// Both times move together; each is kept as a tick count so readers on other threads
// need no lock.
struct ManualClock::State {
    std::atomic<std::chrono::steady_clock::rep> uptime;
    std::atomic<std::chrono::system_clock::rep> wall;
};

ManualClock::ManualClock() : state_(std::make_shared<State>()) {
    state_->uptime.store(std::chrono::steady_clock::now().time_since_epoch().count());
    state_->wall.store(std::chrono::system_clock::now().time_since_epoch().count());
}

std::chrono::system_clock::time_point ManualClock::now() const {
    return std::chrono::system_clock::time_point(std::chrono::system_clock::duration(state_->wall.load()));
}

std::chrono::steady_clock::time_point ManualClock::uptime() const {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(state_->uptime.load()));
}

void ManualClock::setNow(std::chrono::system_clock::time_point wall) {
    state_->wall.store(wall.time_since_epoch().count());
}

void ManualClock::advance(Duration by) {
    const auto step = std::chrono::round<std::chrono::steady_clock::duration>(std::max(by, Duration(0)));
    advanceTo(uptime() + step);
}

void ManualClock::advanceTo(std::chrono::steady_clock::time_point target) {
    auto moveTo = [this](std::chrono::steady_clock::time_point to) {
        const auto from = state_->uptime.load();
        const auto delta = to.time_since_epoch().count() - from;
        if (delta <= 0) return;
        state_->uptime.store(to.time_since_epoch().count());
        // Wall time moves by the same amount (both clocks count nanoseconds here).
        state_->wall.fetch_add(std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                   std::chrono::steady_clock::duration(delta))
                                   .count());
    };
    auto& scheduler = detail::DelayScheduler::shared();
    // The clock stands at each item's deadline as the item is handed on, so a pump that
    // drains between steps (MainQueue::advanceAndDrain) runs every item at its own time.
    while (auto fired = scheduler.takeDue(this, target)) {
        moveTo(fired->deadline);
        fired->dispatch();
    }
    moveTo(target);
}

}  // namespace vt::platform
