// SPDX-License-Identifier: GPL-3.0-or-later
// Folder trees: the sidebar lists, tree tops, the placement of new folders and the index
// orders used when folders are re-placed.
#include "SharedFolders/Participant/SharedFolderParticipantService.h"

#include "Platform/Text/LocalizedStandardCompare.h"
#include "SharedFolders/Catalog/LocalNames.h"
#include "VTLibraryKit/SyncState/VTDevicePath.h"
#include "VTLibraryKit/SyncState/VTFolderTree.h"
#include "VTLibraryKit/VTSchema.h"

#include <algorithm>
#include <unordered_map>

namespace vt {

namespace {

// Treats folder entries as trees that share a treeKey: it lists one entry per tree, finds a tree's
// top, names the directories of new folders and orders folders by depth. isPreferred chooses the
// representative for both folders and treeTopIndex. folders reads the snapshot, while the other
// service methods read catalog_ directly; their indices are positions in catalog_.folders and lose
// their meaning when that list is reordered. pathDepth ignores empty parts, so "/a//b/" has depth
// 2.
std::size_t pathDepth(const std::string& path) {
    std::size_t depth = 0;
    bool inPart = false;
    for (char c : path) {
        if (c == '/') inPart = false;
        else if (!inPart) {
            inPart = true;
            ++depth;
        }
    }
    return depth;
}

// The entry that represents its tree: a root over a non-root, then the shallower display
// path, then the smaller one in plain string order; the earlier one on a full tie.
bool isPreferred(const SharedFolderEntry& candidate, const SharedFolderEntry& held) {
    const bool candidateRoot = candidate.isTreeRoot();
    const bool heldRoot = held.isTreeRoot();
    if (candidateRoot != heldRoot) return candidateRoot;
    const std::size_t a = VTFolderTree::pathComponents(candidate.displayPath).size();
    const std::size_t b = VTFolderTree::pathComponents(held.displayPath).size();
    if (a != b) return a < b;
    return candidate.displayPath < held.displayPath;
}

}  // namespace

std::vector<SharedFolderEntry> SharedFolderParticipantService::folders(bool fromDevices) const {
    // Holding the snapshot keeps its entries alive; kept and sorted store bare pointers to them
    // until the copies are made at the end.
    SharedFolderSnapshotPtr current = snapshot();
    // Remembers the keys in order of first appearance. The unordered map has no dependable order,
    // and the stable sort below keeps this one for equal sort keys.
    std::vector<std::string> order;
    std::unordered_map<std::string, const SharedFolderEntry*> kept;
    for (const auto& held : current->entries()) {
        const SharedFolderEntry& entry = *held;
        if (entry.isFromDevice() != fromDevices) continue;
        std::string key = entry.treeKey();
        // The key is copied into the map, not moved, because order still needs it. If the key is
        // already there, the map is unchanged and the iterator gives the entry to compare with.
        auto [it, inserted] = kept.emplace(key, &entry);
        if (inserted) order.push_back(std::move(key));
        else if (isPreferred(entry, *it->second)) it->second = &entry;
    }
    std::vector<std::pair<std::string, const SharedFolderEntry*>> sorted;
    sorted.reserve(order.size());
    for (const auto& key : order) {
        const SharedFolderEntry* entry = kept[key];
        // The sort key is built once per entry instead of in each comparison.
        sorted.emplace_back(platform::localizedStandardSortKey(entry->displayName), entry);
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<SharedFolderEntry> out;
    out.reserve(sorted.size());
    for (const auto& [sortKey, entry] : sorted) out.push_back(*entry);
    return out;
}

// Scans all folders and returns nothing if none has this key. For two non-root entries "A/B" at 0
// and "A" at 1, the result is 1, as the shallower path wins.
std::optional<std::size_t> SharedFolderParticipantService::treeTopIndex(const std::string& treeKey) const {
    std::optional<std::size_t> top;
    for (std::size_t i = 0; i < catalog_.folders.size(); ++i) {
        const auto& entry = catalog_.folders[i];
        if (entry.treeKey() != treeKey) continue;
        if (!top || isPreferred(entry, catalog_.folders[*top])) top = i;
    }
    return top;
}

// An empty name falls back to the display path. Only folders of the same kind compete, so a device
// folder and another folder may both be called "Trip". If the name is taken, a dash and the first
// eight characters of the folder ID go in as the suffix.
std::string SharedFolderParticipantService::uniqueDirectoryName(const std::string& name, const std::string& displayPath,
                                                                const UUID& folderID, bool fromDevice) const {
    const std::string base = LocalNames::sanitizedLocalName(name.empty() ? displayPath : name);
    for (const auto& entry : catalog_.folders)
        if (entry.isFromDevice() == fromDevice && entry.directoryName == base)
            return LocalNames::withSuffix(base, std::string("-").append(folderID.string(), 0, 8));
    return base;
}

// Works out the key of the tree the folder belongs to, then tries to nest it under that tree's
// top. The device path is considered first, then the device ID, then the zone. Folders that are
// roots themselves return early with a name of their own.
std::string SharedFolderParticipantService::directoryName(const VTFolderRecord& record, const std::string& zoneName,
                                                          const std::optional<std::string>& devicePath) const {
    std::optional<std::string> treeKey;
    if (devicePath) {
        auto parsed = VTDevicePath::parse(*devicePath);
        // A path that does not parse is named like a root, since it yields no root ID to find a
        // tree with.
        if (!parsed || parsed->isRoot()) return uniqueDirectoryName(record.displayName, record.displayPath, record.id, true);
        // The string has to equal what treeKey() gives for the tree's entries, because
        // treeTopIndex compares whole keys; otherwise the folder would not be nested.
        treeKey = "mistgarden:" + parsed->rootID.string();
    } else if (!record.deviceID.empty()) {
        treeKey = "device:" + record.deviceID;
    } else {
        auto zoneFolder = VTSchema::folderIDFromSharedZoneName(zoneName);
        // The zone name carries the ID of its root folder. A name without an ID, or with this
        // record's own, leaves no parent to look for.
        if (!zoneFolder || *zoneFolder == record.id)
            return uniqueDirectoryName(record.displayName, record.displayPath, record.id, false);
        treeKey = zoneName;
    }
    if (auto top = treeTopIndex(*treeKey))
        if (auto nested = LocalNames::nestedDirectoryName(record.displayPath, catalog_.folders[*top])) return *nested;
    // Reached when the tree has no entry in the catalogue yet, for instance when a subfolder
    // arrives before its root, or when no nested name can be formed.
    const bool fromDevice = devicePath.has_value() || !record.deviceID.empty();
    return uniqueDirectoryName(record.displayName, record.displayPath, record.id, fromDevice);
}

// Puts parents before their subfolders: "Trip" has depth 1, "Trip/Day" depth 2. Equal depths keep
// the order given. Each index must be valid in catalog_.folders.
std::vector<std::size_t> SharedFolderParticipantService::sortIndicesByDirectoryDepth(std::vector<std::size_t> indices) const {
    std::stable_sort(indices.begin(), indices.end(), [this](std::size_t a, std::size_t b) {
        return pathDepth(catalog_.folders[a].directoryName) < pathDepth(catalog_.folders[b].directoryName);
    });
    return indices;
}

// The same order by display path, which can differ from directoryName, for example where
// uniqueDirectoryName added a suffix.
std::vector<std::size_t> SharedFolderParticipantService::sortIndicesByPathDepth(std::vector<std::size_t> indices) const {
    std::stable_sort(indices.begin(), indices.end(), [this](std::size_t a, std::size_t b) {
        return VTFolderTree::pathComponents(catalog_.folders[a].displayPath).size() <
               VTFolderTree::pathComponents(catalog_.folders[b].displayPath).size();
    });
    return indices;
}

}  // namespace vt
