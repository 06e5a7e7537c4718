// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SharedFolders/Catalog/SharedFolderEntry.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vt {

// The catalogue's folders as readers on any thread see them: made at each load and save,
// never changed afterwards, with the indexes that make lookups cheap.
class SharedFolderSnapshot {
public:
    SharedFolderSnapshot() = default;
    SharedFolderSnapshot(std::vector<SharedFolderEntry> entries, const SharedFolderRoots& roots);

    const std::vector<SharedFolderEntry>& entries() const { return entries_; }
    // The first entry, in catalogue order, holding the asset key (upper-case UUID text).
    const SharedFolderEntry* entryHoldingAsset(const std::string& key) const;
    // Among the entries whose local copy contains the standardized path, the one with the
    // longest directoryName (the earliest of equally long ones).
    const SharedFolderEntry* entryContaining(const std::string& standardizedPath) const;

private:
    std::vector<SharedFolderEntry> entries_;
    // Keys view the entries' own asset keys, which never change once the snapshot is made.
    std::unordered_map<std::string_view, std::size_t> assets_;
    // Standardized local directory → its best entry.
    std::unordered_map<std::string, std::size_t> directories_;
    std::size_t shortestDirectory_ = 0;
};

using SharedFolderSnapshotPtr = std::shared_ptr<const SharedFolderSnapshot>;

}  // namespace vt
