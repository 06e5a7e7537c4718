// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Invalidation/DevelopChangeHook.h"

#include "Platform/Dispatch/NoDestructor.h"

#include <mutex>

namespace vt {
namespace {

// Keeps one closure for the whole process, with a mutex guarding its installation, its test and
// the copy taken for a call.
struct Installed {
    std::mutex lock;
    DevelopChangeHook::Note closure;
};

Installed& installed() {
    static platform::detail::NoDestructor<Installed> instance;
    return *instance;
}

}  // namespace

void DevelopChangeHook::install(Note closure) {
    std::lock_guard guard(installed().lock);
    installed().closure = std::move(closure);
}

bool DevelopChangeHook::isInstalled() {
    std::lock_guard guard(installed().lock);
    return bool(installed().closure);
}

void DevelopChangeHook::noteDevelopChanged(const std::filesystem::path& image) {
    Note closure;
    {
        std::lock_guard guard(installed().lock);
        // The closure is copied under the lock and called after its release, so it may call
        // `install` or `isInstalled` itself without a deadlock.
        closure = installed().closure;
    }
    if (closure) closure(image);
}

}  // namespace vt
