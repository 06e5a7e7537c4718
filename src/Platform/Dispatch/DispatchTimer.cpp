// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/DelayScheduler.h"
#include "Platform/Dispatch/DispatchQueue.h"

namespace vt::platform {

// Connects a timer object to the shared delay scheduler, which does the timing. The queue, handler
// and cancelled flag live in a shared state passed to the scheduler on every schedule and cancel;
// destroying the timer cancels it.
struct DispatchTimer::State : detail::TimerState {
    using TimerState::TimerState;
};

DispatchTimer::DispatchTimer(QueuePtr queue, Work handler)
    : state_(std::make_shared<State>(std::move(queue), std::move(handler))) {}

DispatchTimer::~DispatchTimer() {
    cancel();
}

void DispatchTimer::schedule(Duration firstDelay, Duration interval, Duration /*leeway*/) {
    detail::DelayScheduler::shared().scheduleTimer(state_, firstDelay, interval);
}

void DispatchTimer::cancel() {
    detail::DelayScheduler::shared().cancelTimer(state_);
}

bool DispatchTimer::isCancelled() const {
    return state_->cancelled.load(std::memory_order_acquire);
}

}  // namespace vt::platform
