// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/SerialQueue.h"

#include "Platform/Dispatch/CurrentQueue.h"
#include "Platform/Dispatch/InFlightWork.h"
#include "Platform/Dispatch/WorkerPool.h"

#include <exception>

namespace vt::platform::detail {

namespace {
// Items run per pool job before the queue goes to the back of the pool's line, so that a
// busy queue does not keep a thread from the other queues.
constexpr int kItemsPerTurn = 16;
}  // namespace

void SerialQueue::async(Work work) {
    InFlightWork::queued();
    std::lock_guard lock(mutex_);
    items_.push_back(Entry{std::move(work), nullptr});
    if (!owned_ && !jobPending_) submitJobLocked();
}

void SerialQueue::submitJobLocked() {
    jobPending_ = true;
    WorkerPool::forQoS(qos()).submit([self = std::static_pointer_cast<SerialQueue>(shared_from_this())] {
        self->runSome();
    });
}

void SerialQueue::runFrontLocked(std::unique_lock<std::mutex>& lock) {
    Work work = std::move(items_.front().work);
    items_.pop_front();
    lock.unlock();
    {
        CurrentQueueScope current(this);
        work();
        work = nullptr;  // what the item captured goes before the item counts as done
    }
    InFlightWork::finished();
    lock.lock();
}

void SerialQueue::releaseLocked() {
    if (!items_.empty() && items_.front().turn) {
        // The next in line is a sync caller: the queue passes to it as it stands.
        items_.front().turn->granted = true;
        items_.pop_front();
    } else {
        owned_ = false;
        if (!items_.empty() && !jobPending_) submitJobLocked();
    }
    turnChanged_.notify_all();
}

void SerialQueue::runSome() {
    std::unique_lock lock(mutex_);
    jobPending_ = false;
    // A sync caller may have taken the queue, or run everything, since the job was asked for.
    if (owned_ || items_.empty()) return;
    owned_ = true;
    for (int ran = 0; ran < kItemsPerTurn && !items_.empty() && !items_.front().turn; ++ran) runFrontLocked(lock);
    releaseLocked();
}

void SerialQueue::sync(const Work& work) {
    if (isCurrent()) {
        work();
        return;
    }
    InFlightWork::queued();
    SyncTurn turn;
    {
        std::unique_lock lock(mutex_);
        items_.push_back(Entry{nullptr, &turn});
        for (;;) {
            waitForTurn(lock, turnChanged_, [&] { return turn.granted || !owned_; });
            if (turn.granted) break;
            // Nobody runs the queue: run the items ahead of ours here, in order.
            owned_ = true;
            while (items_.front().turn == nullptr) runFrontLocked(lock);
            if (items_.front().turn == &turn) {
                items_.pop_front();
                break;
            }
            releaseLocked();  // another caller's turn comes first
        }
    }
    // This thread holds the queue until the work is done, even when it throws.
    const std::exception_ptr error = runAsItemOf(this, work);
    InFlightWork::finished();
    {
        std::lock_guard lock(mutex_);
        releaseLocked();
    }
    if (error) std::rethrow_exception(error);
}

}  // namespace vt::platform::detail
