// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Flows/FolderShareMenu.h"

#include "Platform/Files/FileUtil.h"
#include "Platform/Text/LocalizedString.h"
#include "SharedFolders/Badges/FolderShareBadges.h"
#include "SharedFolders/Catalog/SharedFolderRoots.h"
#include "SharedFolders/Participant/SharedFolderParticipantService.h"

namespace vt {

using platform::LocalizedString;

// Decides which share items a folder's context menu offers. The facts are gathered first, from the
// participant service, the standard roots and the badges; folderShareMenuItems then tests them in
// a fixed order and returns at the first match. Apart from the mirror test, which asks the service
// when called, the facts are copies of one moment and belong to one menu. Disabled items carry no
// action and no folder, so FolderShareFlows::perform ignores them.
FolderShareMenuFacts FolderShareMenuFacts::current() {
    FolderShareMenuFacts facts;
    facts.isInsideSharedMirror = [](const std::filesystem::path& url) {
        return SharedFolderParticipantService::shared().isInsideSharedMirror(url);
    };
    facts.devicesRoot = SharedFolderRoots::standard().devices();
    facts.sharedPaths = FolderShareBadges::shared().sharedPaths.get();
    facts.insideSharePaths = FolderShareBadges::shared().insideSharePaths.get();
    return facts;
}

// Relies on the caller having found the folder in a local copy: whatever is not under devicesRoot
// is reported as someone else's. An empty devicesRoot skips the first test.
std::string folderShareDisabledReason(const std::filesystem::path& folder, const std::filesystem::path& devicesRoot) {
    if (!devicesRoot.empty() && SharedFolderRoots::fileURLIsWithin(folder, devicesRoot))
        return LocalizedString::lookup("share.menu.fromMyDevices", "Share it from the computer where the photos are",
                                       "Folder context menu, disabled: folder mirrored from another computer of the same user");
    return LocalizedString::lookup("share.menu.sharedWithMe", "Shared with you \u2014 only the owner can share it",
                                   "Folder context menu, disabled: folder is someone else's share");
}

std::vector<FolderShareMenuItem> folderShareMenuItems(const std::filesystem::path& folder,
                                                      const FolderShareMenuFacts& facts) {
    using Action = FolderShareMenuItem::Action;
    // Comes before the badge lookups, so a local copy gets no owner actions even if its path is in
    // the badge sets. An unset function counts as not in a copy.
    if (facts.isInsideSharedMirror && facts.isInsideSharedMirror(folder))
        return {{folderShareDisabledReason(folder, facts.devicesRoot), Action::none, false, {}}};

    const std::string path = platform::standardizedPath(folder).string();
    // An exact lookup that does not walk up the parents, so each inner folder needs its own entry.
    // The value goes into the title: "Trip" gives “Shared as part of “Trip””.
    if (auto inside = facts.insideSharePaths.find(path); inside != facts.insideSharePaths.end())
        return {{LocalizedString::format("share.menu.insideShare", "Shared as part of \u201c%@\u201d",
                                         "Folder context menu, disabled: this folder is inside a shared folder",
                                         inside->second),
                 Action::none, false, {}}};

    // "Sharing Options…" reuses the shareFolder action; perform finds the path in the shared set
    // and opens the options instead of sharing again.
    if (facts.sharedPaths.count(path))
        return {
            {LocalizedString::lookup("share.menu.options", "Sharing Options\u2026",
                                     "Folder context menu: manage an existing share"),
             Action::shareFolder, true, folder},
            {LocalizedString::lookup("share.menu.people", "Manage People\u2026",
                                     "Folder context menu: list the share participants"),
             Action::manageFolder, true, folder},
            {LocalizedString::lookup("share.menu.stop", "Stop Sharing", "Folder context menu: un-share"),
             Action::stopSharing, true, folder},
        };

    return {{LocalizedString::lookup("share.menu.share", "Share Folder\u2026", "Folder context menu: share this folder"),
             Action::shareFolder, true, folder}};
}

}  // namespace vt
