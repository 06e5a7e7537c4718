// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/DispatchQueue.h"

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>

namespace vt::platform::detail {

// Marks the calling thread as running an item of `queue` for the life of the object.
class CurrentQueueScope {
public:
    explicit CurrentQueueScope(DispatchQueue* queue);
    ~CurrentQueueScope();
    CurrentQueueScope(const CurrentQueueScope&) = delete;
    CurrentQueueScope& operator=(const CurrentQueueScope&) = delete;

private:
    DispatchQueue* previous_;
};

// The queue whose item the calling thread runs (null outside any item).
DispatchQueue* queueOfThisThread();
// That queue's label as a C string (null outside any item). Reads one thread-local pointer
// and nothing else, so a signal handler may call it.
const char* queueLabelOfThisThread() noexcept;

// Run once on every pool thread before its next item after it was set (a signal handler's
// alternate stack, for example). Null: nothing.
void setQueueThreadSetup(void (*setup)()) noexcept;
void runQueueThreadSetup() noexcept;

// Runs `work` on the calling thread as an item of `queue` (a sync caller's turn) and returns
// what it threw.
std::exception_ptr runAsItemOf(DispatchQueue* queue, const Work& work);

// Waits on `changed` until `done()` holds, with `lock` held around each check. The wait lets
// the pool start another thread meanwhile.
void waitForTurn(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                 const std::function<bool()>& done);

// Hands `work` to a queue through `enqueue` and waits until it has run, rethrowing what
// it threw. The wait lets the pool start another thread meanwhile.
void runAndWait(const std::function<void(Work)>& enqueue, const Work& work);

}  // namespace vt::platform::detail
