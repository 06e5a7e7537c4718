// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/System/PendingWrites.h"

#include "Platform/Dispatch/NoDestructor.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace vt::platform {

// Shared with the markers finish posts: a queue may run one after a test's registry is gone.
struct PendingWrites::State {
    // Guards the members below and also the reached flags of finish's markers, so one condition
    // variable serves both.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::weak_ptr<DispatchQueue>> queues;
    std::vector<std::string> openScopes;
};

PendingWrites& PendingWrites::shared() {
    // Never destroyed: the quit finishes it after static objects may have begun to go.
    static detail::NoDestructor<PendingWrites> writes;
    return writes.get();
}

PendingWrites::PendingWrites() : state_(std::make_shared<State>()) {}

QueuePtr PendingWrites::serialQueue(std::string label, QoS qos) {
    QueuePtr queue = DispatchQueue::serial(std::move(label), qos);
    shared().track(queue);
    return queue;
}

void PendingWrites::track(const QueuePtr& queue) {
    std::lock_guard lock(state_->mutex);
    // Queues that are gone are dropped here, so the list does not keep growing with short-lived
    // queues.
    std::erase_if(state_->queues, [](const auto& weak) { return weak.expired(); });
    state_->queues.push_back(queue);
}

PendingWrites::Scope::Scope(std::string what, PendingWrites& writes)
    : state_(writes.state_), what_(std::move(what)) {
    std::lock_guard lock(state_->mutex);
    state_->openScopes.push_back(what_);
}

PendingWrites::Scope::~Scope() {
    std::lock_guard lock(state_->mutex);
    // Removes a single entry: two open scopes may share a name, and the other must stay listed.
    // The entry is there, since the constructor added it.
    state_->openScopes.erase(std::find(state_->openScopes.begin(), state_->openScopes.end(), what_));
    state_->changed.notify_all();
}

std::vector<std::string> PendingWrites::finish(std::chrono::steady_clock::time_point deadline) {
    struct Marker {
        std::string label;
        bool reached = false;
    };
    // One marker per queue, behind everything queued there so far.
    auto markers = std::make_shared<std::vector<Marker>>();
    std::vector<QueuePtr> queues;
    {
        // The queues are copied out as strong references, which keep them alive until finish
        // returns and let the markers be posted without the lock that the marker blocks take.
        std::lock_guard lock(state_->mutex);
        for (const auto& weak : state_->queues)
            if (QueuePtr queue = weak.lock()) queues.push_back(std::move(queue));
        // The markers are all in place before the first block is posted, so the vector is not
        // resized while blocks write to it by index.
        for (const QueuePtr& queue : queues) markers->push_back({queue->label()});
    }
    for (std::size_t i = 0; i < queues.size(); ++i) {
        // The block shares ownership of the state and the markers, so one that runs after the
        // deadline still writes to live memory.
        queues[i]->asyncBarrier([state = state_, markers, i] {
            std::lock_guard lock(state->mutex);
            (*markers)[i].reached = true;
            state->changed.notify_all();
        });
    }
    std::unique_lock lock(state_->mutex);
    const auto done = [&] {
        return state_->openScopes.empty() &&
               std::all_of(markers->begin(), markers->end(), [](const Marker& marker) { return marker.reached; });
    };
    // With a deadline already past, the condition is still checked, so a repeated call with the
    // same deadline returns the current state without waiting.
    state_->changed.wait_until(lock, deadline, done);
    std::vector<std::string> unfinished;
    for (const Marker& marker : *markers)
        if (!marker.reached) unfinished.push_back(marker.label);
    // The lock is still held, so both parts show one moment: with queue A reached, queue B not,
    // and a scope named export open, the result is B, export.
    unfinished.insert(unfinished.end(), state_->openScopes.begin(), state_->openScopes.end());
    return unfinished;
}

}  // namespace vt::platform
