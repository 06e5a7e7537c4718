// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/FolderPreview/CompositeSlots.h"

namespace vt {

std::shared_ptr<CompositeSlots> CompositeSlots::make(int count, platform::QueuePtr queue) {
    return std::make_shared<CompositeSlots>(Token{}, count, std::move(queue));
}

void CompositeSlots::acquire(SlotWork work) {
    {
        std::lock_guard guard(lock_);
        if (available_ <= 0) {
            waiting_.push_back(std::move(work));
            return;
        }
        --available_;
    }
    start(std::move(work));
}

void CompositeSlots::start(SlotWork work) {
    // The lease owns the slots object, which therefore outlives its creator until the work gives
    // the slot back.
    auto lease = std::make_shared<Lease>(shared_from_this());
    queue_->async([work = std::move(work), lease]() mutable { work(std::move(lease)); });
}

void CompositeSlots::giveBack() {
    SlotWork next;
    {
        std::lock_guard guard(lock_);
        if (waiting_.empty()) {
            ++available_;
            return;
        }
        // The slot passes straight to the oldest waiting work, so `available_` stays as it is:
        // with work in line it remains 0.
        next = std::move(waiting_.front());
        waiting_.pop_front();
    }
    start(std::move(next));
}

void CompositeSlots::Lease::release() {
    std::shared_ptr<CompositeSlots> owner;
    {
        std::lock_guard guard(lock_);
        // Emptying `owner_` under the lock lets one caller alone return the slot, even when two
        // release at once.
        owner = std::move(owner_);
    }
    if (owner) owner->giveBack();
}

}  // namespace vt
