// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <mutex>
#include <shared_mutex>

namespace vt {

class MultiResolutionCache;

// How deferred work holds the cache weakly: closures keep this token, not the cache. Work
// runs only while the cache is alive, and the cache's destruction waits for work that is
// running, so nothing ever touches a cache that is gone.
class CacheLife {
public:
    explicit CacheLife(MultiResolutionCache* cache) : cache_(cache) {}

    // Runs f(cache) when the cache is alive; false when it is gone. Work run this way must
    // not destroy the cache.
    template <class F>
    bool run(F&& f) {
        std::shared_lock guard(lock_);
        // Once the end has begun nothing new starts, though the lock may still let readers in.
        if (!cache_ || !alive_) return false;
        f(*cache_);
        return true;
    }
    // Called by the cache's destructor: waits for running work, then turns later work away.
    void end() {
        alive_ = false;
        std::unique_lock guard(lock_);
        cache_ = nullptr;
    }
    // For the shared cache, which is never destroyed, at the program's end: later work is
    // turned away at once, and work running now finishes on its own thread without being
    // waited for.
    void abandon() { alive_ = false; }
    // A look without waiting, for work that needs no more of the cache than its existence.
    bool isAlive() const { return alive_; }

private:
    std::shared_mutex lock_;
    MultiResolutionCache* cache_;
    std::atomic<bool> alive_{true};
};

}  // namespace vt
