// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/Dispatch/WindowFrameWork.h"

#include "Platform/Dispatch/Clock.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>

namespace vt::platform {

namespace {

constexpr std::int64_t kNoFrame = std::numeric_limits<std::int64_t>::min();

// Nanoseconds of the process clock's uptime at the last frame.
std::atomic<std::int64_t> lastFrameNanoseconds{kNoFrame};

std::int64_t uptimeNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::current().uptime().time_since_epoch()).count();
}

}  // namespace

void noteWindowFrameWork() { lastFrameNanoseconds.store(uptimeNanoseconds(), std::memory_order_relaxed); }

bool windowFrameWorkUnderWay() {
    const std::int64_t last = lastFrameNanoseconds.load(std::memory_order_relaxed);
    if (last == kNoFrame) return false;
    // Negative when a test's clock replaced the one the frame was noted on.
    const auto since = std::chrono::nanoseconds(uptimeNanoseconds() - last);
    return since >= std::chrono::nanoseconds(0) && since < std::chrono::duration<double>(windowFrameWorkLinger);
}

}  // namespace vt::platform
