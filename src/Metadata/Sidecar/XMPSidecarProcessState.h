// SPDX-License-Identifier: GPL-3.0-or-later
// The state that every XMPSidecarManager shares; internal to the sidecar files.
#pragma once

#include "Metadata/Sidecar/XMPSidecarManager.h"

#include <condition_variable>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace vt::sidecar_detail {

// One listing of a folder.
struct FolderListing {
    std::optional<Date> folderMod;
    std::vector<std::filesystem::path> xmpFiles;  // sorted by name
    // Stems and full names of the folder's other files (not sidecars, not folders): a
    // sidecar named like one of them is that file's own.
    std::set<std::string, std::less<>> ownerNames;
    // Sidecars whose extension is written in another case ("IMG_1.XMP", as cameras and card
    // readers write them), by the name with the extension in lower case.
    std::unordered_map<std::string, std::filesystem::path> otherCaseSidecars;
};

struct ProcessState {
    // Guards `memo` and `listings`; held only for lookups and stores.
    std::mutex memoLock;
    std::unordered_map<std::string, XMPSidecarManager::MemoEntry> memo;
    std::unordered_map<std::string, std::shared_ptr<const FolderListing>> listings;

    // Guards `inFlight`. Where both are held, memoLock is taken inside loadLock.
    std::mutex loadLock;
    std::condition_variable loadCondition;
    std::unordered_set<std::string> inFlight;
};

ProcessState& processState();

// The folder's listing, through the cache.
std::shared_ptr<const FolderListing> folderListing(const std::filesystem::path& folder);

// The sidecar `name` (its extension in lower case) in `folder`, or the same name with the
// extension in another case; nothing when neither exists.
std::optional<std::filesystem::path> existingSidecar(const std::filesystem::path& folder, const std::string& name);

}  // namespace vt::sidecar_detail
