// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Sidecar/XMPSidecarRedirect.h"

#include "Platform/Dispatch/NoDestructor.h"

#include <mutex>

namespace vt {

namespace {

// Keeps two optional closures for the whole process behind one mutex. The setters swap a closure
// in and the getters copy it out under that lock. The two functions that run a hook go through the
// getters, so a hook may itself read or replace hooks without locking the same mutex twice.
struct Hooks {
    std::mutex lock;
    XMPSidecarRedirect::SidecarURLOverride sidecarURLOverride;
    XMPSidecarRedirect::SidecarWritten sidecarWritten;
};

Hooks& hooks() {
    static platform::detail::NoDestructor<Hooks> instance;
    return *instance;
}

}  // namespace

void XMPSidecarRedirect::setSidecarURLOverride(SidecarURLOverride hook) {
    // Declared outside the inner block so that it outlives the lock guard: destroying a closure
    // runs the destructors of its captures, which could call back in here.
    SidecarURLOverride previous;
    {
        std::lock_guard lock(hooks().lock);
        previous = std::exchange(hooks().sidecarURLOverride, std::move(hook));
    }
    // `previous` is released here, outside the lock.
}

XMPSidecarRedirect::SidecarURLOverride XMPSidecarRedirect::sidecarURLOverride() {
    std::lock_guard lock(hooks().lock);
    return hooks().sidecarURLOverride;
}

void XMPSidecarRedirect::setSidecarWritten(SidecarWritten hook) {
    SidecarWritten previous;
    {
        std::lock_guard lock(hooks().lock);
        previous = std::exchange(hooks().sidecarWritten, std::move(hook));
    }
}

XMPSidecarRedirect::SidecarWritten XMPSidecarRedirect::sidecarWritten() {
    std::lock_guard lock(hooks().lock);
    return hooks().sidecarWritten;
}

std::optional<XMPSidecarRedirect::URL> XMPSidecarRedirect::overriddenSidecarURL(const URL& image) {
    const SidecarURLOverride hook = sidecarURLOverride();
    if (!hook) return std::nullopt;
    return hook(image);
}

void XMPSidecarRedirect::notifySidecarWritten(const URL& image) {
    if (const SidecarWritten hook = sidecarWritten()) hook(image);
}

}  // namespace vt
