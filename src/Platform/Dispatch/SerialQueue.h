// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/DispatchQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace vt::platform::detail {

// Runs its items one at a time, in order, on whichever pool thread is free. The queue
// holds no thread of its own while it is empty. A `sync` runs on the calling thread: when
// nobody is running the queue's items, the caller runs those ahead of its own itself, so a
// sync never waits for a pool thread (a pool whose threads all wait on queues would
// otherwise never start the one they wait for).
class SerialQueue final : public DispatchQueue {
public:
    SerialQueue(std::string label, QoS qos) : DispatchQueue(std::move(label), Kind::serial, qos) {}

    void async(Work work) override;
    void sync(const Work& work) override;
    void asyncBarrier(Work work) override { async(std::move(work)); }
    void syncBarrier(const Work& work) override { sync(work); }

private:
    struct SyncTurn {
        bool granted = false;  // the queue is handed to this caller
    };
    struct Entry {
        Work work;
        SyncTurn* turn = nullptr;  // set for a sync caller's place in the line
    };

    void runSome();
    // Runs the entry at the front, with the lock held on entry and exit.
    void runFrontLocked(std::unique_lock<std::mutex>& lock);
    // Gives up running the queue: to the sync caller whose turn is next, or to a pool job
    // when items remain.
    void releaseLocked();
    void submitJobLocked();

    std::mutex mutex_;
    std::condition_variable turnChanged_;
    std::deque<Entry> items_;
    bool owned_ = false;       // a thread is running this queue's items
    bool jobPending_ = false;  // a pool job has been asked to run them
};

}  // namespace vt::platform::detail
