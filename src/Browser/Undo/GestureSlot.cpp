// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Undo/GestureSlot.h"

namespace vt {

// The name is copied before the gesture is moved from, because members initialise in declaration
// order and actionName_ is declared ahead of gesture_.
GestureSlot::GestureSlot(UndoGesture gesture)
    : actionName_(gesture.actionName), gesture_(std::make_shared<const UndoGesture>(std::move(gesture))) {}

void GestureSlot::fill(UndoGesture gesture) {
    std::vector<std::function<void(const Held&)>> waiting;
    Held held;
    {
        std::lock_guard guard(lock_);
        // The first fill wins, so the empty gesture a transaction's destructor sends after
        // finish() has no effect.
        if (gesture_) return;
        gesture_ = held = std::make_shared<const UndoGesture>(std::move(gesture));
        waiting.swap(waiting_);
    }
    filled_.notify_all();
    // Callbacks run outside the lock, so one that calls back into this slot does not deadlock.
    for (auto& then : waiting) then(held);
}

GestureSlot::Held GestureSlot::gesture() const {
    std::lock_guard guard(lock_);
    return gesture_;
}

GestureSlot::Held GestureSlot::wait() const {
    std::unique_lock guard(lock_);
    filled_.wait(guard, [this] { return gesture_ != nullptr; });
    return gesture_;
}

void GestureSlot::whenFilled(std::function<void(const Held&)> then) {
    Held held;
    {
        std::lock_guard guard(lock_);
        if (!gesture_) {
            waiting_.push_back(std::move(then));
            return;
        }
        held = gesture_;
    }
    then(held);
}

}  // namespace vt
