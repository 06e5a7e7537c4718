// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vt::platform {

// A fixed number of threads (at least one) running posted jobs in arrival order: what a server
// runs its requests on, so that their number stays bounded whatever arrives.
class FixedThreadPool {
public:
    explicit FixedThreadPool(std::size_t threads);
    // Stops as stop() does.
    ~FixedThreadPool();
    FixedThreadPool(const FixedThreadPool&) = delete;
    FixedThreadPool& operator=(const FixedThreadPool&) = delete;

    void post(std::function<void()> job);
    // Runs what is queued, then joins the threads. From any thread but the pool's own.
    void stop();

private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace vt::platform
