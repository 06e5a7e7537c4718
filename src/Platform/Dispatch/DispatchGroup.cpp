// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/DispatchQueue.h"

#include "Platform/Dispatch/WorkerPool.h"

#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace vt::platform {

// Tracks outstanding work with one count, guarded by a mutex in state shared by copies of the
// group. Each enter raises the count and each leave lowers it; the leave that reaches zero wakes
// blocked waiters and submits the stored notifications to their queues. A notification added while
// the count is zero goes straight to its queue.
struct DispatchGroup::State {
    std::mutex mutex;
    std::condition_variable empty;
    long count = 0;
    std::vector<std::pair<QueuePtr, Work>> notifications;
};

DispatchGroup::DispatchGroup() : state_(std::make_shared<State>()) {}

void DispatchGroup::enter() {
    std::lock_guard lock(state_->mutex);
    ++state_->count;
}

void DispatchGroup::leave() {
    std::vector<std::pair<QueuePtr, Work>> due;
    {
        std::lock_guard lock(state_->mutex);
        // An unbalanced leave is ignored rather than letting the count go negative and
        // firing the notifications of a later round early.
        if (state_->count == 0) return;
        if (--state_->count > 0) return;
        // Swapping empties the stored list under the lock, so a notification fires once and those
        // added in a later round wait for that round's end.
        due.swap(state_->notifications);
        state_->empty.notify_all();
    }
    // Submitted after the lock is released, so a queue's async never runs with the group's mutex
    // held.
    for (auto& [queue, work] : due) queue->async(std::move(work));
}

void DispatchGroup::async(const QueuePtr& queue, Work work) {
    enter();
    queue->async([group = *this, work = std::move(work)]() mutable {
        work();
        // Destroys the work's captures before leaving, so they are gone when a waiter or
        // notification proceeds.
        work = nullptr;
        group.leave();
    });
}

bool DispatchGroup::wait(Duration timeout) {
    detail::BlockingScope blocking;
    std::unique_lock lock(state_->mutex);
    auto isEmpty = [&] { return state_->count == 0; };
    if (timeout < Duration(0)) {
        state_->empty.wait(lock, isEmpty);
        return true;
    }
    return state_->empty.wait_for(lock, timeout, isEmpty);
}

void DispatchGroup::notify(const QueuePtr& queue, Work work) {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->count > 0) {
            state_->notifications.emplace_back(queue, std::move(work));
            return;
        }
    }
    queue->async(std::move(work));
}

}  // namespace vt::platform
