// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Scan/SidecarDigestCache.h"

#include "Sync/Scan/FileFacts.h"

namespace vt {

// An entry with another date is a miss but stays until insert replaces it. The state is returned
// as a copy, so it remains valid after the lock is released.
std::optional<SidecarState> SidecarDigestCache::lookup(const std::string& path, Date modified) const {
    std::lock_guard guard(lock_);
    const auto found = entries_.find(path);
    if (found == entries_.end() || !sameModificationDate(found->second.modified, modified)) return std::nullopt;
    return found->second.state;
}

// At the limit the map is emptied even when the path already has an entry.
void SidecarDigestCache::insert(const std::string& path, Date modified, SidecarState state) {
    std::lock_guard guard(lock_);
    // Emptying it whole keeps no bookkeeping of age.
    if (entries_.size() >= limit) entries_.clear();
    entries_.insert_or_assign(path, Entry{modified, std::move(state)});
}

std::size_t SidecarDigestCache::size() const {
    std::lock_guard guard(lock_);
    return entries_.size();
}

}  // namespace vt
