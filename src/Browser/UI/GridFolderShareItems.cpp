// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/UI/GridFolderShareItems.h"

#include "SharedFolders/Flows/FolderShareFlows.h"
#include "SharedFolders/Flows/FolderShareMenu.h"

namespace vt {

// Maps the share entries one to one and in order, reading the current facts on each call. A
// disabled entry gets its title only: no action, URL or callback.
std::vector<GridMenuItem> gridFolderShareMenuItems(const std::filesystem::path& folder) {
    std::vector<GridMenuItem> items;
    for (const auto& share : folderShareMenuItems(folder, FolderShareMenuFacts::current())) {
        GridMenuItem item;
        item.title = share.title;
        item.enabled = share.enabled;
        if (share.enabled) {
            using Action = FolderShareMenuItem::Action;
            // Any action other than the first two ends up as "stopSharing:".
            item.action = share.action == Action::shareFolder    ? "shareFolder:"
                          : share.action == Action::manageFolder ? "manageFolder:"
                                                                 : "stopSharing:";
            item.representedURL = share.folder;
            // Captures a copy, because the loop's entry is gone by the time the user picks the
            // item.
            item.perform = [share] { FolderShareFlows::shared().perform(share); };
        }
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace vt
