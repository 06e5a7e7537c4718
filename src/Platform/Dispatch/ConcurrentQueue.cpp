// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/ConcurrentQueue.h"

#include "Platform/Dispatch/CurrentQueue.h"
#include "Platform/Dispatch/InFlightWork.h"
#include "Platform/Dispatch/WorkerPool.h"

#include <exception>


namespace vt::platform::detail {

void ConcurrentQueue::sync(const Work& work) {
    // From one of our own items: running inline keeps the queue's rules (a barrier waits
    // for the calling item anyway) and cannot deadlock behind a pending barrier.
    if (isCurrent()) {
        work();
        return;
    }
    syncOnThisThread(work, false);
}

void ConcurrentQueue::syncBarrier(const Work& work) {
    // From our own item a barrier could never start (it would wait for the caller), so it
    // runs inline; callers that need it to run alone must not call it from this queue.
    if (isCurrent()) {
        work();
        return;
    }
    syncOnThisThread(work, true);
}

void ConcurrentQueue::syncOnThisThread(const Work& work, bool barrier) {
    InFlightWork::queued();
    SyncTurn turn;
    std::vector<Item> startable;
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(Item{nullptr, barrier, &turn});
        startable = startableLocked();
    }
    start(std::move(startable));
    {
        std::unique_lock lock(mutex_);
        waitForTurn(lock, turnGranted_, [&] { return turn.granted; });
    }
    const std::exception_ptr error = runAsItemOf(this, work);
    finished(barrier);
    if (error) std::rethrow_exception(error);
}

void ConcurrentQueue::enqueue(Work work, bool barrier) {
    InFlightWork::queued();
    std::vector<Item> startable;
    {
        std::lock_guard lock(mutex_);
        pending_.push_back(Item{std::move(work), barrier});
        startable = startableLocked();
    }
    start(std::move(startable));
}

std::vector<ConcurrentQueue::Item> ConcurrentQueue::startableLocked() {
    std::vector<Item> startable;
    while (!pending_.empty() && !barrierRunning_) {
        if (pending_.front().barrier) {
            if (running_ > 0) break;
            barrierRunning_ = true;
        } else {
            ++running_;
        }
        startable.push_back(std::move(pending_.front()));
        pending_.pop_front();
    }
    return startable;
}

void ConcurrentQueue::start(std::vector<Item> items) {
    if (items.empty()) return;
    auto self = std::static_pointer_cast<ConcurrentQueue>(shared_from_this());
    for (auto& item : items) {
        if (item.turn) {
            std::lock_guard lock(mutex_);
            item.turn->granted = true;
            turnGranted_.notify_all();
            continue;
        }
        WorkerPool& pool = pool_ ? *pool_ : WorkerPool::forQoS(qos());
        pool.submit([self, item = std::move(item)]() mutable { self->run(std::move(item)); });
    }
}

void ConcurrentQueue::run(Item item) {
    {
        CurrentQueueScope current(this);
        item.work();
        item.work = nullptr;
    }
    finished(item.barrier);
}

void ConcurrentQueue::finished(bool barrier) {
    std::vector<Item> startable;
    {
        std::lock_guard lock(mutex_);
        if (barrier) {
            barrierRunning_ = false;
        } else {
            --running_;
        }
        startable = startableLocked();
    }
    start(std::move(startable));
    InFlightWork::finished();
}

}  // namespace vt::platform::detail
