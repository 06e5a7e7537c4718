// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vt {

// The share items of a folder's context menu, built afresh for each menu.
struct FolderShareMenuItem {
    enum class Action { none, shareFolder, manageFolder, stopSharing };

    std::string title;
    Action action = Action::none;
    bool enabled = false;
    // The folder the item acts on; empty for a disabled item.
    std::filesystem::path folder;

    bool operator==(const FolderShareMenuItem&) const = default;
};

// What the menu needs to know about a folder: whether it lies in a local copy of a shared or
// mirrored folder, where "From My Devices" is, and the current share badges.
struct FolderShareMenuFacts {
    std::function<bool(const std::filesystem::path&)> isInsideSharedMirror;
    std::filesystem::path devicesRoot;
    std::set<std::string> sharedPaths;
    std::map<std::string, std::string> insideSharePaths;

    // From the participant service, the standard roots and the current badges (main thread).
    static FolderShareMenuFacts current();
};

// Why a folder in a local copy cannot be shared: it came from another of the user's machines,
// or someone else owns it.
std::string folderShareDisabledReason(const std::filesystem::path& folder, const std::filesystem::path& devicesRoot);

// The first rule that applies decides: a local copy (one disabled reason), a folder inside a
// share (one disabled line naming the shared root), a shared root (options, people, stop),
// anything else (share).
std::vector<FolderShareMenuItem> folderShareMenuItems(const std::filesystem::path& folder,
                                                      const FolderShareMenuFacts& facts);

}  // namespace vt
