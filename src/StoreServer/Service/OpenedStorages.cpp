// SPDX-License-Identifier: GPL-3.0-or-later
#include "StoreServer/Service/OpenedStorages.h"

namespace vt::storeserver {

// Opens each key's storage once: the caller that adds the slot runs the opener outside the lock,
// and the others wait on its shared future.
OpenedStorages::Opened OpenedStorages::get(const std::string& user, cloud::Environment environment) {
    const Key key{user, environment};
    std::promise<Opened> opening;
    std::shared_future<Opened> slot;
    bool first = false;
    {
        std::lock_guard lock(mutex_);
        auto [it, added] = slots_.try_emplace(key);
        if (added) it->second = opening.get_future().share();
        slot = it->second;
        first = added;
    }
    // Someone else opens it, or has opened it: wait for that, not for the table.
    if (!first) return slot.get();

    Opened opened = [&]() -> Opened {
        try {
            return open_(user, environment);
        } catch (const std::exception& e) {
            return cloud::CloudError(cloud::ErrorCode::internalError, e.what());
        }
    }();
    // A failed slot goes before the result is set, so a waiter that wakes with the error and calls
    // again starts a new opening.
    if (!opened) {
        std::lock_guard lock(mutex_);
        slots_.erase(key);
    }
    opening.set_value(opened);
    return opened;
}

}  // namespace vt::storeserver
