// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Sidebar/SharedFolderGroups.h"

#include "Platform/Text/LocalizedStandardCompare.h"

#include <algorithm>
#include <map>

namespace vt {

namespace {

// Entries appended to their key's list; keys in the order they first appear.
template <class Group, class KeyOf>
std::vector<Group> collect(const std::vector<SharedFolderEntry>& entries, KeyOf keyOf) {
    std::vector<Group> groups;
    // Holds positions in `groups` rather than pointers, because push_back may move the groups when
    // the vector grows.
    std::map<std::string, std::size_t> index;
    for (const auto& entry : entries) {
        std::string key = keyOf(entry);
        // emplace leaves a known key's position alone; groups.size() is stored just for a new key,
        // as the place where its group is about to go. Keys A, B, A give positions 0, 1, 0.
        auto [it, inserted] = index.emplace(key, groups.size());
        if (inserted) {
            Group group;
            group.key = std::move(key);
            groups.push_back(std::move(group));
        }
        groups[it->second].entries.push_back(entry);
    }
    return groups;
}

}  // namespace

// A missing name and an empty one both become the key "", so those folders share one group, whose
// `owner` stays unset.
std::vector<SharedFolderOwnerGroup> sharedFolderOwnerGroups(const std::vector<SharedFolderEntry>& folders) {
    auto groups = collect<SharedFolderOwnerGroup>(folders, [](const SharedFolderEntry& entry) {
        return entry.ownerDisplayName.value_or(std::string());
    });
    for (auto& group : groups)
        if (!group.key.empty()) group.owner = group.key;
    std::stable_sort(groups.begin(), groups.end(), [](const SharedFolderOwnerGroup& a, const SharedFolderOwnerGroup& b) {
        if (a.owner.has_value() != b.owner.has_value()) return a.owner.has_value();
        // Past the line above, both groups have an owner or neither has. Two without one count as
        // equal, and the dereferences below need this exit.
        if (!a.owner) return false;
        return platform::localizedStandardCompare(*a.owner, *b.owner) < 0;
    });
    return groups;
}

std::vector<SharedFolderDeviceGroup> sharedFolderDeviceGroups(const std::vector<SharedFolderEntry>& deviceFolders) {
    auto groups = collect<SharedFolderDeviceGroup>(deviceFolders, [](const SharedFolderEntry& entry) { return entry.deviceKey(); });
    for (auto& group : groups) {
        // Takes the first entry whose device name is set, even to an empty string. The fallback to
        // front() relies on collect() creating a group together with its first entry, so no group
        // is empty.
        const auto named = std::find_if(group.entries.begin(), group.entries.end(),
                                        [](const SharedFolderEntry& entry) { return entry.deviceName.has_value(); });
        group.name = named != group.entries.end() ? *named->deviceName : group.entries.front().rootName;
    }
    std::stable_sort(groups.begin(), groups.end(), [](const SharedFolderDeviceGroup& a, const SharedFolderDeviceGroup& b) {
        return platform::localizedStandardCompare(a.name, b.name) < 0;
    });
    return groups;
}

}  // namespace vt
