// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vt::storeserver {

// The threads the storage work of calls runs on, so that a call can answer at its deadline
// while its work finishes (and is thrown away) behind it.
class WorkPool {
public:
    explicit WorkPool(int threads);
    // Runs what was submitted, then stops.
    ~WorkPool();
    void submit(std::function<void()> work);

private:
    void run();
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace vt::storeserver
