// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/Clock.h"

#include <stop_token>

namespace vt {

// The waits of the publishing run (between retries); tests put one in that returns at once.
class PublishSleeper {
public:
    virtual ~PublishSleeper() = default;
    // Waits `delay`; false when `stop` was requested before it ran out (the wait ends early).
    virtual bool sleep(platform::Duration delay, std::stop_token stop) = 0;
};

// Waits on the calling worker thread, woken early by a stop request.
class ThreadSleeper final : public PublishSleeper {
public:
    bool sleep(platform::Duration delay, std::stop_token stop) override;
};

}  // namespace vt
