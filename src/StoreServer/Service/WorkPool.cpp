// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreServer/Service/WorkPool.h"

namespace vt::storeserver {

// Starts a fixed number of threads that take work from one queue, in the order submitted. The
// destructor sets stopping_ and joins them once the queue is empty.
WorkPool::WorkPool(int threads) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { run(); });
}

WorkPool::~WorkPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
}

void WorkPool::submit(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void WorkPool::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        // Stopping alone does not end the thread: it leaves only when nothing is queued, so work
        // submitted earlier still runs.
        if (queue_.empty()) return;
        auto work = std::move(queue_.front());
        queue_.pop_front();
        // Unlocked while working, so other threads can take work and submit() does not wait.
        lock.unlock();
        work();
        lock.lock();
    }
}

}  // namespace vt::storeserver
