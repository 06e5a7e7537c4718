// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/Clock.h"

#include <functional>
#include <memory>

namespace vt {

// One delayed piece of work on the main queue that can be cancelled or replaced before it
// runs. Destroying the holder cancels it, so the work never outlives its owner.
class PendingWork {
public:
    PendingWork() = default;
    ~PendingWork() { cancel(); }
    PendingWork(const PendingWork&) = delete;
    PendingWork& operator=(const PendingWork&) = delete;

    // Cancels what was pending and runs `work` on the main queue after `delay` (process clock).
    void schedule(platform::Duration delay, std::function<void()> work);
    void cancel();
    bool isPending() const { return token_ != nullptr; }

private:
    std::shared_ptr<bool> token_;  // true once cancelled
};

}  // namespace vt
