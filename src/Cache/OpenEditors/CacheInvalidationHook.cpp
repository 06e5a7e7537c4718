// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/OpenEditors/CacheInvalidationHook.h"

#include "Platform/Dispatch/NoDestructor.h"

#include <mutex>

namespace vt {
namespace {

// Keeps one process-wide invalidation closure behind a mutex, so callers can reach the cache
// without depending on it. Installing replaces the closure, and invalidating forwards to it.
struct Installed {
    std::mutex lock;
    CacheInvalidationHook::Invalidate closure;
};

Installed& installed() {
    static platform::detail::NoDestructor<Installed> instance;
    return *instance;
}

}  // namespace

void CacheInvalidationHook::install(Invalidate closure) {
    std::lock_guard guard(installed().lock);
    installed().closure = std::move(closure);
}

bool CacheInvalidationHook::isInstalled() {
    std::lock_guard guard(installed().lock);
    return bool(installed().closure);
}

void CacheInvalidationHook::invalidateCache(const std::filesystem::path& image, bool developChange, bool fromMonitor) {
    // The closure is copied under the lock and run after it is released. The mutex is not
    // recursive, so a closure that called install or isInstalled would otherwise deadlock.
    Invalidate closure;
    {
        std::lock_guard guard(installed().lock);
        closure = installed().closure;
    }
    if (closure) closure(image, developChange, fromMonitor);
}

}  // namespace vt
