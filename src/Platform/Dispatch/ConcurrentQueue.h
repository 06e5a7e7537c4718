// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/DispatchQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace vt::platform::detail {

class WorkerPool;

// Starts its items in order, each on its own pool job, as many at once as the pool runs.
// A barrier item waits until the items before it have finished, runs alone, and only
// then lets the items after it start. A sync item keeps its place in that order but runs
// on the calling thread.
class ConcurrentQueue final : public DispatchQueue {
public:
    ConcurrentQueue(std::string label, QoS qos) : DispatchQueue(std::move(label), Kind::concurrent, qos) {}
    // Runs its items on `pool` rather than on the pool of its quality of service.
    ConcurrentQueue(std::string label, QoS qos, WorkerPool& pool)
        : DispatchQueue(std::move(label), Kind::concurrent, qos), pool_(&pool) {}

    void async(Work work) override { enqueue(std::move(work), false); }
    void sync(const Work& work) override;
    void asyncBarrier(Work work) override { enqueue(std::move(work), true); }
    void syncBarrier(const Work& work) override;

private:
    struct SyncTurn {
        bool granted = false;  // the caller may run its work now
    };
    struct Item {
        Work work;
        bool barrier = false;
        SyncTurn* turn = nullptr;  // a sync caller's place: it runs on the caller's thread
    };

    void enqueue(Work work, bool barrier);
    // Waits for the caller's turn and runs the work on the calling thread, so that a sync
    // never needs a pool thread of its own.
    void syncOnThisThread(const Work& work, bool barrier);
    void finished(bool barrier);
    // Takes the items that may start now; called with the lock held.
    std::vector<Item> startableLocked();
    void start(std::vector<Item> items);
    void run(Item item);

    WorkerPool* pool_ = nullptr;
    std::mutex mutex_;
    std::condition_variable turnGranted_;
    std::deque<Item> pending_;
    int running_ = 0;
    bool barrierRunning_ = false;
};

}  // namespace vt::platform::detail
