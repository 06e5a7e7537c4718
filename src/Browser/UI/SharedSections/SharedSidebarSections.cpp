// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/UI/SharedSections/SharedSidebarSections.h"

#include "Browser/Model/FolderManager.h"
#include "Browser/UI/FolderBrowserView.h"
#include "Browser/UI/SharedSections/FromMyDeviceSection.h"
#include "Browser/UI/SharedSections/SharedWithMeSection.h"
#include "Cache/FavoritePreviews/FavoriteThumbnailStore.h"
#include "SharedFolders/Badges/FolderShareBadges.h"
#include "SharedFolders/Mosaics/FolderThumbMirror.h"
#include "SharedFolders/Participant/SharedFolderParticipantService.h"
#include "SharedFolders/Sidebar/SharedFoldersViewModel.h"

namespace vt {

// Registers a factory with the folder browser that builds a new set of the three sections, in
// their sidebar order, each time it is called. The shared models are fetched inside the factory,
// so they are first touched here when a sidebar is built and not at installation. The factory
// keeps `actions` and gives each set its own copy. The sections are made without a parent, so the
// caller has to take ownership of them.
void installSharedSidebarSections(SharedByMeActions actions) {
    FolderBrowserView::setSharedSectionsFactory([actions = std::move(actions)]() -> std::vector<QWidget*> {
        auto& folders = FolderManager::shared();
        auto& model = SharedFoldersViewModel::shared();
        const auto& roots = SharedFolderParticipantService::shared().roots();
        return {
            new SharedByMeSection(FolderShareBadges::shared(), folders, FavoriteThumbnailStore::shared(), actions),
            new SharedWithMeSection(model, folders, FolderThumbMirror::shared(), roots),
            new FromMyDeviceSection(model, folders, FolderThumbMirror::shared(), roots),
        };
    });
}

}  // namespace vt
