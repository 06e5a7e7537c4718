// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Participant/SharedFolderSnapshot.h"

#include "Platform/Files/FileUtil.h"

namespace vt {

// Keeps a list of shared, const folder entries and finds them by asset key or by path. Both
// constructors fill entries_ and call index last, because the two lookup maps store positions in
// that list. The lookups return bare pointers, so the caller must keep the snapshot alive while
// using them.
SharedFolderSnapshot::SharedFolderSnapshot(std::vector<SharedFolderEntry> entries, const SharedFolderRoots& roots) {
    entries_.reserve(entries.size());
    for (auto& entry : entries) entries_.push_back(std::make_shared<const SharedFolderEntry>(std::move(entry)));
    index(roots);
}

SharedFolderSnapshot::SharedFolderSnapshot(const std::vector<SharedFolderEntry>& folders,
                                           const SharedFolderSnapshot& previous, const SharedFolderRoots& roots) {
    // A save mostly changes one folder in place, so the folder at the same position is the
    // likely match; the ID finds it after an insertion or removal.
    const auto& before = previous.entries_;
    // Maps to pointers into the previous snapshot's list. Several entries may have the same folder
    // ID, hence a multimap.
    std::unordered_multimap<UUID, const SharedFolderEntryPtr*> byID;
    auto unchanged = [&](const SharedFolderEntry& folder, std::size_t i) -> const SharedFolderEntryPtr* {
        if (i < before.size() && *before[i] == folder) return &before[i];
        // Filled only at the first miss by position, so a save that changes nothing never builds
        // it. When [A, B] becomes [X, A, B], X misses and fills the map, then A and B are found by
        // ID.
        if (byID.empty())
            for (const auto& entry : before) byID.emplace(entry->folderID, &entry);
        auto [first, last] = byID.equal_range(folder.folderID);
        for (auto it = first; it != last; ++it)
            if (**it->second == folder) return it->second;
        return nullptr;
    };
    entries_.reserve(folders.size());
    for (std::size_t i = 0; i < folders.size(); ++i) {
        // A match needs full equality, not just the same ID, so a changed folder gets a new object
        // while unchanged ones are shared with the previous snapshot.
        const SharedFolderEntryPtr* kept = unchanged(folders[i], i);
        entries_.push_back(kept ? *kept : std::make_shared<const SharedFolderEntry>(folders[i]));
    }
    index(roots);
}

void SharedFolderSnapshot::index(const SharedFolderRoots& roots) {
    shortestDirectory_ = std::string::npos;
    std::size_t assetCount = 0;
    for (const auto& entry : entries_) assetCount += entry->assets.size();
    assets_.reserve(assetCount);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const auto& entry = *entries_[i];
        for (const auto& [key, asset] : entry.assets) assets_.emplace(std::string_view(key), i);
        std::string directory = platform::standardizedPath(entry.localDirectory(roots)).string();
        shortestDirectory_ = std::min(shortestDirectory_, directory.size());
        auto [it, inserted] = directories_.emplace(std::move(directory), i);
        // When two entries have the same directory, the longer directoryName wins and a tie keeps
        // the earlier one, the same rule as in entryContaining.
        if (!inserted && entries_[it->second]->directoryName.size() < entry.directoryName.size()) it->second = i;
    }
    if (shortestDirectory_ == std::string::npos) shortestDirectory_ = 0;
}

const SharedFolderEntry* SharedFolderSnapshot::entryHoldingAsset(const std::string& key) const {
    auto it = assets_.find(key);
    return it == assets_.end() ? nullptr : entries_[it->second].get();
}

// Compares plain strings with standardized directories, so the path should have that form too.
// With copies at "/r/Trip" and "/r/Trip/Day", the path "/r/Trip/Day/a.jpg" meets both and gets the
// one with the longer directoryName. Only whole parts are cut off, so "/r/Trip2" does not fall
// under "/r/Trip".
const SharedFolderEntry* SharedFolderSnapshot::entryContaining(const std::string& path) const {
    if (directories_.empty()) return nullptr;
    std::size_t best = std::string::npos;
    std::string candidate = path;
    // Walk from the path up through its ancestors; each one that is some copy's directory is
    // a candidate.
    while (candidate.size() >= shortestDirectory_ && !candidate.empty()) {
        if (auto it = directories_.find(candidate); it != directories_.end()) {
            const std::size_t i = it->second;
            if (best == std::string::npos || entries_[i]->directoryName.size() > entries_[best]->directoryName.size() ||
                (entries_[i]->directoryName.size() == entries_[best]->directoryName.size() && i < best))
                best = i;
        }
        const std::size_t slash = candidate.rfind('/');
        // The climb ends below the file system root, which is never looked up itself.
        if (slash == std::string::npos || slash == 0) break;
        candidate.resize(slash);
    }
    return best == std::string::npos ? nullptr : entries_[best].get();
}

}  // namespace vt
