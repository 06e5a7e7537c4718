// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/Service/PublishSleeper.h"

#include "Platform/Dispatch/WorkerPool.h"

#include <condition_variable>
#include <mutex>

namespace vt {

bool ThreadSleeper::sleep(platform::Duration delay, std::stop_token stop) {
    // The pool may start another thread for other queues' work while this one waits.
    platform::detail::BlockingScope blocking;
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, std::chrono::duration_cast<std::chrono::nanoseconds>(delay), [] { return false; });
    return !stop.stop_requested();
}

}  // namespace vt
