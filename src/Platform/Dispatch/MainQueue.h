// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/DispatchQueue.h"

#include <cstddef>
#include <memory>

namespace vt::platform {

// Who runs the main queue's work. The app installs one that posts into the Qt event loop;
// without one, work waits until a test drains it with MainQueue::drain().
class MainQueueExecutor {
public:
    virtual ~MainQueueExecutor() = default;
    // Called from any thread; must run `runPending` on the main thread soon.
    virtual void wakeUp() = 0;
};

class MainQueue {
public:
    // The calling thread becomes the main thread and the executor runs the queue.
    static void installExecutor(std::shared_ptr<MainQueueExecutor> executor);
    static bool hasExecutor();
    // Runs the work queued so far (called by executors on the main thread).
    static void runPending();

    static bool isMainThread();
    // Makes the calling thread the main thread (tests and start-up).
    static void adoptCurrentThreadAsMain();

    // Test pump: runs main-queue work and waits for the other queues' work (including what
    // each queues in turn) until every queue is idle. Returns how many main items ran.
    // Does not advance the clock, so delayed work that is not yet due stays pending.
    static std::size_t drain();
    // Test pump: advances the installed ManualClock by `by` in small steps, draining the
    // main queue and waiting for other queues' due work as it goes.
    static void advanceAndDrain(Duration by);
};

// Shorthands for the common hops.
inline void onMain(Work work) { DispatchQueue::main()->async(std::move(work)); }
inline void onMainAfter(Duration delay, Work work) { DispatchQueue::main()->asyncAfter(delay, std::move(work)); }

}  // namespace vt::platform
