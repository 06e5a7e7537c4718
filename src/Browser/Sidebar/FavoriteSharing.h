// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Observable/Published.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace vt {

// What the favourites need of folder sharing: the share badges, the local copies of folders
// shared with the user, and the sharing commands. The local copies come from the shared-folder
// participant service; the sharing views install the rest, and until then nothing is shared.
struct FavoriteSharing {
    // Standardized paths of the folders the user shares.
    std::function<std::set<std::string>()> sharedPaths;
    // Standardized path of a folder inside a shared folder → that shared folder's name.
    std::function<std::map<std::string, std::string>()> insideSharePaths;
    // The folder is a shared folder or lies inside one.
    std::function<bool(const std::filesystem::path&)> isShared;
    // Calls `changed` on the main thread whenever the answers of sharedPaths, insideSharePaths
    // or isShared change, until the subscription ends.
    std::function<platform::Subscription(std::function<void()> changed)> observeBadges;
    // The folder lies inside a local copy of a shared folder or of another Mac's folder.
    std::function<bool(const std::filesystem::path&)> isInsideSharedMirror;
    // Why such a folder cannot be shared (shown as a disabled menu line).
    std::function<std::string(const std::filesystem::path&)> folderShareDisabledReason;
    // The download progress of a folder inside a local copy ("11/26"), or nothing.
    std::function<std::optional<std::string>(const std::filesystem::path&)> mirrorCountLabel;

    // The sharing commands of the row's menu.
    std::function<void(const std::filesystem::path&)> shareFolder;
    std::function<void(const std::filesystem::path&)> showSharingOptions;
    std::function<void(const std::filesystem::path&)> showParticipants;
    std::function<void(const std::filesystem::path&)> confirmStopSharing;

    static FavoriteSharing& shared();
};

}  // namespace vt
