// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Model/Volumes/VolumeAccess.h"

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Security/SecurityScopedBookmark.h"
#include "Utils/Security/VTSecurityScope.h"

namespace vt {

// Matches paths to a mount and keeps the access taken for each one. takeForMount resolves the
// bookmarks of the favourites on the volume and begins access; release ends it once for each path
// recorded in taken_, so every begin there has its matching end.
bool liesOnVolume(const std::string& path, const std::string& mountPath) {
    return path == mountPath || (path.size() > mountPath.size() && path.compare(0, mountPath.size(), mountPath) == 0 &&
                                 path[mountPath.size()] == '/');
}

void VolumeAccess::takeForMount(const std::string& mountPath, const std::string& favouritesKey) {
    // The references of an earlier mount of this path go first, so that mounting again
    // never piles up references nobody gives back.
    release(mountPath);
    const auto stored = platform::UserDefaults::standard().array(favouritesKey);
    if (!stored || stored->empty()) return;
    // A single entry that is not a map rules out the whole list, before any access is begun.
    for (const Value& entry : *stored)
        if (!entry.isMap()) return;
    std::vector<std::filesystem::path> taken;
    for (const Value& entry : *stored) {
        const std::string* path = entry["path"].asString();
        const Bytes* bookmark = entry["bookmark"].asBytes();
        if (!path || !bookmark || !liesOnVolume(platform::standardizedPath(*path).string(), mountPath)) continue;
        if (auto resolved = platform::SecurityScopedBookmark::resolve(*bookmark)) {
            VTSecurityScope::shared().beginAccess(resolved->path);
            // Two favourites that resolve to one path are recorded twice, matching their two
            // begins.
            taken.push_back(resolved->path);
        }
    }
    // With nothing taken no entry is made, and a later release simply returns.
    if (!taken.empty()) taken_[mountPath] = std::move(taken);
}

void VolumeAccess::release(const std::string& mountPath) {
    const auto held = taken_.find(mountPath);
    if (held == taken_.end()) return;
    for (const auto& url : held->second) VTSecurityScope::shared().endAccess(url);
    taken_.erase(held);
}

}  // namespace vt
