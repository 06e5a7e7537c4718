// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/UI/SharedSections/SharedSidebarSection.h"
#include "Platform/Observable/Published.h"

#include <filesystem>
#include <functional>
#include <vector>

namespace vt {

class FavoriteThumbnailStore;
class FolderManager;
class FolderShareBadges;
class SidebarMenuRow;

// The owner's sharing commands that a "Shared by me" row offers. The application fills them
// with the folder-sharing flows; an unset one beeps.
struct SharedByMeActions {
    std::function<void(const std::filesystem::path&)> openSharingOptions;
    std::function<void(const std::filesystem::path&)> showParticipantsWindow;
    std::function<void(const std::filesystem::path&)> confirmStopSharing;
    // Unset: revealInFinder.
    std::function<void(const std::filesystem::path&)> reveal;
};

// "Shared by me": the folders the user shares, by name in the Finder's order, each with its
// preview, "count · size", the share symbol and the owner's sharing commands.
class SharedByMeSection : public SharedSidebarSection {
    Q_OBJECT
public:
    SharedByMeSection(FolderShareBadges& badges, FolderManager& folderManager, FavoriteThumbnailStore& store,
                      SharedByMeActions actions, bool expanded = true, QWidget* parent = nullptr);

    const std::vector<SidebarMenuRow*>& rows() const { return rows_; }

private:
    void rebuild();
    SidebarMenuRow* makeRow(const std::filesystem::path& url);

    FolderShareBadges& badges_;
    FolderManager& folderManager_;
    FavoriteThumbnailStore& store_;
    SharedByMeActions actions_;
    platform::Subscription subscription_;
    std::vector<SidebarMenuRow*> rows_;
};

}  // namespace vt
