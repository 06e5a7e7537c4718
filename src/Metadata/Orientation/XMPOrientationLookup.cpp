// SPDX-License-Identifier: GPL-3.0-or-later
#include "Metadata/Orientation/XMPOrientationLookup.h"

#include "Platform/Dispatch/NoDestructor.h"

#include <memory>
#include <mutex>

namespace vt {

namespace {

// Holds one process-wide lookup function behind a mutex, so lower-level code can ask for a sidecar
// orientation without depending on the service. Installing swaps a shared pointer, and a query
// copies that pointer under the lock and calls the function after releasing it.
struct Slot {
    std::mutex mutex;
    std::shared_ptr<const XMPOrientationLookup::Lookup> lookup;
};

Slot& slot() {
    static platform::detail::NoDestructor<Slot> instance;
    return *instance;
}

}  // namespace

void XMPOrientationLookup::install(Lookup lookup) {
    // An empty function becomes a null pointer, so isInstalled() reports false and a query never
    // calls an empty function.
    auto shared = lookup ? std::make_shared<const Lookup>(std::move(lookup)) : nullptr;
    std::lock_guard guard(slot().mutex);
    slot().lookup = std::move(shared);
}

bool XMPOrientationLookup::isInstalled() {
    std::lock_guard guard(slot().mutex);
    return slot().lookup != nullptr;
}

std::optional<XMPOrientation> XMPOrientationLookup::xmpOrientation(const std::filesystem::path& imageURL) {
    std::shared_ptr<const Lookup> lookup;
    {
        std::lock_guard guard(slot().mutex);
        lookup = slot().lookup;
    }
    // Called outside the lock: the service reads sidecars.
    return lookup ? (*lookup)(imageURL) : std::nullopt;
}

}  // namespace vt
