// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/System/FreedMemory.h"

#include "Platform/Dispatch/DispatchQueue.h"

#include <malloc.h>

#include <memory>
#include <mutex>

namespace vt::platform {

std::size_t allocatorHeldFreeBytes() {
    const struct mallinfo2 info = ::mallinfo2();
    // The top of the main heap goes back to the system by itself once it is large enough.
    return info.fordblks > info.keepcost ? info.fordblks - info.keepcost : 0;
}

bool returnFreedMemoryAbove(std::size_t threshold) {
    if (allocatorHeldFreeBytes() <= threshold) return false;
    ::malloc_trim(0);
    return true;
}

void returnFreedMemoryPeriodically(Duration interval, std::size_t threshold) {
    static std::once_flag started;
    std::call_once(started, [interval, threshold] {
        // Lives as long as the process; a low-priority thread could be preempted while it
        // holds an arena's lock, so the work runs at utility priority.
        static DispatchTimer* timer = new DispatchTimer(DispatchQueue::global(QoS::utility),
                                                        [threshold] { returnFreedMemoryAbove(threshold); });
        timer->schedule(interval, interval);
    });
}

}  // namespace vt::platform
