// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/Invalidation/OwnChangeMemo.h"

namespace vt {

// Holds the latest time noted for each path in one map under one mutex. Old entries are dropped
// only while a new one is noted, so last can return a time outside the window and its caller must
// compare it.
void OwnChangeMemo::remember(const std::string& path, Time now) {
    std::lock_guard guard(internalInvalidationLock);
    internalInvalidationMemo[path] = now;
    if (internalInvalidationMemo.size() > limit) {
        const Time horizon = now - std::chrono::duration_cast<Time::duration>(std::chrono::duration<double>(window));
        // An entry exactly `window` seconds old goes too; the one just written stays, since its
        // time is later than the horizon.
        std::erase_if(internalInvalidationMemo, [&](const auto& entry) { return !(entry.second > horizon); });
    }
}

std::optional<OwnChangeMemo::Time> OwnChangeMemo::last(const std::string& path) const {
    std::lock_guard guard(internalInvalidationLock);
    if (auto found = internalInvalidationMemo.find(path); found != internalInvalidationMemo.end()) return found->second;
    return std::nullopt;
}

}  // namespace vt
