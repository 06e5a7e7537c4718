// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SharedFolders/Catalog/SharedFolderEntry.h"

#include <optional>
#include <string>
#include <vector>

namespace vt {

// The folders of one person who shares with the user; `owner` is absent for the folders
// whose sharer has no name (key "").
struct SharedFolderOwnerGroup {
    std::string key;
    std::optional<std::string> owner;
    std::vector<SharedFolderEntry> entries;
};

// The folders uploaded from one of the user's devices.
struct SharedFolderDeviceGroup {
    std::string key;
    std::string name;
    std::vector<SharedFolderEntry> entries;
};

// Grouped by the sharer's display name, entries in list order; named groups by name in the
// Finder's order, the unnamed group last.
std::vector<SharedFolderOwnerGroup> sharedFolderOwnerGroups(const std::vector<SharedFolderEntry>& folders);

// Grouped by device (its ID, else the root of its device path, else its zone), named by the
// first device name among the entries (else the first entry's root name), sorted by name in
// the Finder's order; groups of equal names keep their order of first appearance.
std::vector<SharedFolderDeviceGroup> sharedFolderDeviceGroups(const std::vector<SharedFolderEntry>& deviceFolders);

}  // namespace vt
