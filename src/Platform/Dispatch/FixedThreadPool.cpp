// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/FixedThreadPool.h"

#include <algorithm>

namespace vt::platform {

// Runs posted jobs on a fixed set of threads that sleep on one condition variable and take jobs
// from the front of a shared deque. Stopping sets a flag, wakes every thread and joins them.
FixedThreadPool::FixedThreadPool(std::size_t threads) {
    threads = std::max<std::size_t>(threads, 1);
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

FixedThreadPool::~FixedThreadPool() { stop(); }

void FixedThreadPool::post(std::function<void()> job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void FixedThreadPool::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_)
        if (thread.joinable()) thread.join();
    // With the list empty, the destructor's stop() after an explicit one has nothing to join.
    threads_.clear();
}

void FixedThreadPool::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // Tests the deque, not the flag, so a stopping pool still runs its remaining jobs.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

}  // namespace vt::platform
