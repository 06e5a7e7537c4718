// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Owner/ZoneLocks.h"

namespace vt {

// Finds or makes the zone's mutex under the map's lock, then waits for it with the map released,
// so waiting for one zone does not hold up others.
ZoneLocks::Guard ZoneLocks::lock(const std::string& zoneName) {
    std::shared_ptr<std::mutex> zone;
    {
        std::lock_guard lock(mutex_);
        auto& slot = zones_[zoneName];
        if (!slot) slot = std::make_shared<std::mutex>();
        zone = slot;
    }
    return Guard(std::move(zone));
}

}  // namespace vt
