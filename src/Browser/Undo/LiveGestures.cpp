// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Undo/LiveGestures.h"

namespace vt {

// With a limit of 2, a third gesture pushes the oldest out of live_, yet registered_ still tracks
// it weakly for as long as something else holds it. Expired entries are cleared on each add, which
// keeps that list from growing without end.
void LiveGestures::add(const std::shared_ptr<const UndoGesture>& held) {
    std::lock_guard guard(lock_);
    live_.push_back(held);
    while (live_.size() > limit_) live_.pop_front();
    std::erase_if(registered_, [](const std::weak_ptr<const UndoGesture>& gesture) { return gesture.expired(); });
    registered_.push_back(held);
}

std::vector<UndoGesture> LiveGestures::gestures() const {
    std::lock_guard guard(lock_);
    std::vector<UndoGesture> out;
    for (const auto& gesture : live_) out.push_back(*gesture);
    return out;
}

std::set<std::string> LiveGestures::keepSet() const {
    std::vector<std::shared_ptr<const UndoGesture>> held;
    {
        std::lock_guard guard(lock_);
        // The live gestures are among these.
        for (const auto& weak : registered_)
            if (auto gesture = weak.lock()) held.push_back(std::move(gesture));
    }
    // The strong references taken under the lock keep the gestures alive while their digests are
    // merged without it.
    std::set<std::string> keep;
    for (const auto& gesture : held) keep.merge(gesture->blobs());
    return keep;
}

}  // namespace vt
