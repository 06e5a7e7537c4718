// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/UI/SharingViews.h"

#include "SharedFolders/Badges/FolderShareBadges.h"
#include "SharedFolders/Flows/FolderShareFlows.h"
#include "SharedFolders/Owner/FolderShareService.h"
#include "SharedFolders/UI/FolderShareDialog.h"
#include "SharedFolders/UI/FolderShareParticipantsWindow.h"
#include "SharedFolders/UI/FolderShareProgressSheetView.h"
#include "SharedFolders/UI/QtShareAlertPresenter.h"

namespace vt {

// Connects the sharing flows to their Qt views by filling in factory callbacks on the shared
// services object. Nothing is opened here; each callback builds its view when a flow calls it. The
// callbacks capture nothing and fetch the shared objects at that moment.
void installSharingViews() {
    ShareAlertPresenter::install(std::make_shared<QtShareAlertPresenter>());
    auto& services = FolderShareFlows::shared().services();
    services.makeProgressSheet = [](const std::string& title, std::shared_ptr<FolderShareProgressModel> model) {
        return std::make_unique<FolderShareProgressSheetView>(title, std::move(model));
    };
    services.showShareDialog = [](const cloud::Share& share, const std::filesystem::path& folder) {
        FolderShareDialogModel::Services dialog;
        // Read when the dialog opens, so a service set after installation is the one used.
        dialog.service = FolderShareFlows::shared().services().service;
        dialog.environment = [] { return CloudKitEnvironment::current(); };
        dialog.copyText = [](const std::string& text) { ShareAlertPresenter::current()->copyText(text); };
        FolderShareDialog::present(share, folder, std::move(dialog));
    };
    services.showParticipantsWindow = [](const std::filesystem::path& folder) {
        FolderShareParticipantsModel::Services people;
        people.service = FolderShareFlows::shared().services().service;
        people.refreshBadges = [] { FolderShareBadges::shared().refresh(); };
        people.environment = [] { return CloudKitEnvironment::current(); };
        // Looks up the presenter at the click, so it uses whichever one is installed then.
        people.copyText = [](const std::string& text) { ShareAlertPresenter::current()->copyText(text); };
        // Both actions lead from the window back into the flows, which keeps the window itself
        // free of any dependency on them.
        FolderShareParticipantsWindow::Actions actions;
        actions.openSharingOptions = [](const std::filesystem::path& f) { FolderShareFlows::shared().openSharingOptions(f); };
        actions.confirmStopSharing = [](const std::filesystem::path& f) { FolderShareFlows::shared().confirmStopSharing(f); };
        FolderShareParticipantsWindow::show(folder, std::move(people), std::move(actions));
    };
}

}  // namespace vt
