// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Dispatch/DispatchQueue.h"

#include <atomic>

namespace vt {

// The process's GPU develop state: the serial queue every GPU develop runs on and whether
// making the GPU context was already tried. Touched only on that queue, except the flag,
// which callers may read to skip work that can no longer succeed.
class DevelopGPUState {
public:
    static DevelopGPUState& shared();

    const platform::QueuePtr& queue() const { return queue_; }
    std::atomic<bool> contextAttempted{false};
    bool hasContext = false;  // never true in this build: there is no GPU device

private:
    DevelopGPUState();
    platform::QueuePtr queue_;
};

}  // namespace vt
