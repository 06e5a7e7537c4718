// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cache/CacheRequests.h"
#include "Platform/Dispatch/Clock.h"

#include <condition_variable>
#include <mutex>

namespace vt {

// Where the cache leaves the answer of a library-sync asset render for the sync engine,
// which waits for it with a time limit. The answer may come from any thread, also after the
// engine stopped waiting: it is then stored under the box's lock, never written into a map
// that is being read.
class AssetRenderResultBox {
public:
    // Replaces the levels the box holds and wakes the waiter.
    void deliver(LevelURLMap levels);
    // Waits until an answer arrived or `limit` (real time) passed, then returns what the box
    // holds: the answer, or an empty map when none came in time.
    LevelURLMap wait(platform::Duration limit);
    bool hasAnswer() const;
    LevelURLMap levels() const;

private:
    mutable std::mutex lock;
    std::condition_variable answered;
    LevelURLMap stored;
    bool delivered = false;
};

}  // namespace vt
