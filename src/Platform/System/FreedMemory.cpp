// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/System/FreedMemory.h"

#include <atomic>
#include <cstdint>

#include <malloc.h>

namespace vt::platform {

void handBackFreedMemory(std::chrono::milliseconds interval) {
    static std::atomic<std::int64_t> lastNanoseconds{0};
    const std::int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now().time_since_epoch())
                                 .count();
    std::int64_t last = lastNanoseconds.load(std::memory_order_relaxed);
    if (last != 0 && now - last < std::chrono::duration_cast<std::chrono::nanoseconds>(interval).count()) return;
    // One caller takes the turn; the others go on with their work.
    if (!lastNanoseconds.compare_exchange_strong(last, now, std::memory_order_relaxed)) return;
    ::malloc_trim(0);
}

}  // namespace vt::platform
