// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/CurrentQueue.h"

#include "Platform/Dispatch/WorkerPool.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>

namespace vt::platform::detail {

namespace {
// Keeps, for each thread, a record of the queue whose item it is running, and provides the
// blocking hand-over for synchronous calls. A scope object sets the record and puts the former one
// back, so items nested on one thread unwind in order. Synchronous work either runs in place under
// such a scope or goes to a queue while the caller sleeps; in both cases an exception is caught
// where the work ran and carried back as an exception_ptr.
thread_local DispatchQueue* tlsQueue = nullptr;
thread_local const char* tlsQueueLabel = nullptr;
thread_local void (*tlsSetupRan)() = nullptr;
std::atomic<void (*)()> queueThreadSetup{nullptr};

const char* labelOf(DispatchQueue* queue) {
    return queue ? queue->label().c_str() : nullptr;
}
}  // namespace

CurrentQueueScope::CurrentQueueScope(DispatchQueue* queue) : previous_(tlsQueue) {
    tlsQueue = queue;
    tlsQueueLabel = labelOf(queue);
}

CurrentQueueScope::~CurrentQueueScope() {
    tlsQueue = previous_;
    tlsQueueLabel = labelOf(previous_);
}

const char* queueLabelOfThisThread() noexcept {
    return tlsQueueLabel;
}

void setQueueThreadSetup(void (*setup)()) noexcept {
    queueThreadSetup.store(setup);
}

void runQueueThreadSetup() noexcept {
    void (*setup)() = queueThreadSetup.load(std::memory_order_relaxed);
    // Comparing the pointer, not a flag, lets a setup installed later run on threads that already
    // ran an earlier one.
    if (setup && tlsSetupRan != setup) {
        setup();
        tlsSetupRan = setup;
    }
}

DispatchQueue* queueOfThisThread() {
    return tlsQueue;
}

// Returning the error instead of throwing lets ConcurrentQueue call finished() first; otherwise
// its running count would stay raised and later barriers would never start.
std::exception_ptr runAsItemOf(DispatchQueue* queue, const Work& work) {
    CurrentQueueScope current(queue);
    try {
        work();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

void waitForTurn(std::unique_lock<std::mutex>& lock, std::condition_variable& changed,
                 const std::function<bool()>& done) {
    if (done()) return;
    // BlockingScope is constructed with the lock released. A change made in that gap is not
    // missed, because the wait tests done() before it sleeps.
    lock.unlock();
    BlockingScope blocking;
    lock.lock();
    changed.wait(lock, done);
}

void runAndWait(const std::function<void(Work)>& enqueue, const Work& work) {
    struct Waiter {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::exception_ptr error;
    } waiter;

    // Capturing by reference is valid because this frame stays until finished is set.
    enqueue([&waiter, &work] {
        try {
            work();
        } catch (...) {
            waiter.error = std::current_exception();
        }
        // Notify under the lock: the waiter (and its condition variable) may be gone as
        // soon as the lock is released.
        std::lock_guard lock(waiter.mutex);
        waiter.finished = true;
        waiter.done.notify_one();
    });

    {
        std::unique_lock lock(waiter.mutex);
        waitForTurn(lock, waiter.done, [&] { return waiter.finished; });
    }
    if (waiter.error) std::rethrow_exception(waiter.error);
}

}  // namespace vt::platform::detail
