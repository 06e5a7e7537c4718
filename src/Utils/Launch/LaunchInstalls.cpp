// SPDX-License-Identifier: GPL-3.0-or-later
#include "Utils/Launch/LaunchInstalls.h"

#include "Platform/Dispatch/NoDestructor.h"

#include <algorithm>
#include <mutex>

namespace vt {

namespace {

// Keeps one process-wide list of named read-backs behind a mutex; note() adds or replaces an
// entry, and all() returns a copy, so callers run the read-backs without holding the lock.
struct Registry {
    std::mutex mutex;
    std::vector<LaunchInstalls::Install> installs;
};

Registry& registry() {
    static platform::detail::NoDestructor<Registry> shared;
    return *shared;
}

}  // namespace

void LaunchInstalls::note(std::string name, std::function<bool()> isInPlace) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto found =
        std::find_if(r.installs.begin(), r.installs.end(), [&](const Install& install) { return install.name == name; });
    // Only the function is replaced, so the entry keeps the position of its first noting.
    if (found != r.installs.end()) found->isInPlace = std::move(isInPlace);
    else r.installs.push_back({std::move(name), std::move(isInPlace)});
}

std::vector<LaunchInstalls::Install> LaunchInstalls::all() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return r.installs;
}

}  // namespace vt
