// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

namespace vt::platform::detail {

// Counts the work items handed to non-main queues that have not finished yet (queued or
// running; delayed work counts from the moment it falls due), so that the test pump can
// wait until the background is quiet.
class InFlightWork {
public:
    static void queued();
    static void finished();
    // Wakes a waiting pump because the main queue got work.
    static void mainQueued();
    // Waits until no item is in flight or `mainHasWork` returns true.
    static void waitUntilIdleOr(const std::function<bool()>& mainHasWork);
    static bool idle();
};

}  // namespace vt::platform::detail
