// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/DispatchQueue.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace vt {

// A counting semaphore that does not block: work waits in line for a free slot and is then
// started on a queue, holding a lease. The slot comes back when the lease is released or
// destroyed, whatever way the work ends (finished, timed out, or unwound by an exception).
class CompositeSlots : public std::enable_shared_from_this<CompositeSlots> {
public:
    class Lease;
    using LeasePtr = std::shared_ptr<Lease>;
    using SlotWork = std::function<void(LeasePtr)>;

    static std::shared_ptr<CompositeSlots> make(int count, platform::QueuePtr queue);

    // Runs `work` on the queue as soon as a slot is free (in request order).
    void acquire(SlotWork work);

    class Lease {
    public:
        explicit Lease(std::shared_ptr<CompositeSlots> owner) : owner_(std::move(owner)) {}
        ~Lease() { release(); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        // Gives the slot back; later calls do nothing.
        void release();

    private:
        std::mutex lock_;
        std::shared_ptr<CompositeSlots> owner_;
    };

    struct Token {};
    CompositeSlots(Token, int count, platform::QueuePtr queue) : available_(count), queue_(std::move(queue)) {}

private:
    void giveBack();
    void start(SlotWork work);

    std::mutex lock_;
    int available_;
    std::deque<SlotWork> waiting_;
    platform::QueuePtr queue_;
};

}  // namespace vt
