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

using SharedFolderEntryPtr = std::shared_ptr<const SharedFolderEntry>;

// The catalogue's folders as readers on any thread see them: made at each load and save,
// never changed afterwards, with the indexes that make lookups cheap. A folder that a save
// left unchanged is the same object in the old and the new snapshot, so a save copies only
// the folders it changed.
class SharedFolderSnapshot {
public:
    SharedFolderSnapshot() = default;
    SharedFolderSnapshot(std::vector<SharedFolderEntry> entries, const SharedFolderRoots& roots);
    // The catalogue's folders, taking each one that is equal to a folder of `previous` from it.
    SharedFolderSnapshot(const std::vector<SharedFolderEntry>& folders, const SharedFolderSnapshot& previous,
                         const SharedFolderRoots& roots);

    const std::vector<SharedFolderEntryPtr>& entries() const { return entries_; }
    // The first entry, in catalogue order, holding the asset key (upper-case UUID text).
    const SharedFolderEntry* entryHoldingAsset(const std::string& key) const;
    // Among the entries whose local copy contains the standardized path, the one with the
    // longest directoryName (the earliest of equally long ones).
    const SharedFolderEntry* entryContaining(const std::string& standardizedPath) const;

private:
    void index(const SharedFolderRoots& roots);

    std::vector<SharedFolderEntryPtr> entries_;
    // Keys view the entries' own asset keys, which never change once the snapshot is made.
    std::unordered_map<std::string_view, std::size_t> assets_;
    // Standardized local directory → its best entry.
    std::unordered_map<std::string, std::size_t> directories_;
    std::size_t shortestDirectory_ = 0;
};

using SharedFolderSnapshotPtr = std::shared_ptr<const SharedFolderSnapshot>;

}  // namespace vt
