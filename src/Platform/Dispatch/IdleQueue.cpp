// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/IdleQueue.h"

#include "Platform/Dispatch/ConcurrentQueue.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Dispatch/WorkerPool.h"

namespace vt::platform {

// Builds the queue on first use over the idle worker pool and returns the same one after that; it
// is never destroyed.
QueuePtr idleQueue() {
    static detail::NoDestructor<QueuePtr> queue(
        std::make_shared<detail::ConcurrentQueue>("global.idle", QoS::background, detail::WorkerPool::idle()));
    return queue.get();
}

}  // namespace vt::platform
