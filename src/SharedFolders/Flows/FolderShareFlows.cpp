// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Flows/FolderShareFlows.h"

#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Text/LocalizedString.h"
#include "SharedFolders/Badges/FolderShareBadges.h"
#include "SharedFolders/Catalog/EntitledCloudContainer.h"
#include "SharedFolders/Owner/FolderShareService.h"

namespace vt {

using platform::LocalizedString;

namespace {

// Carries the owner's sharing actions from a menu item to their outcome. Sharing and stopping
// claim the folder's standardized path in running_, put up a progress sheet and call the service;
// its answer releases the path, closes the sheet and then shows an error alert or refreshes the
// badges. Opening the options of an existing share uses neither claim nor sheet. Both ways to a
// share end in presentSharingPicker. The service callbacks hold a plain this, so the object has to
// outlive every pending answer.
std::string okText() { return LocalizedString::lookup("share.alert.ok", "OK", "Dismiss button"); }

}  // namespace

// Leaves makeProgressSheet, showShareDialog, showParticipantsWindow and presenter unset. The flows
// test each of them before the call, so they also run without views, which can fill them in later
// through services().
FolderShareFlowServices FolderShareFlowServices::standard() {
    FolderShareFlowServices s;
    // The deleter does nothing because the pointer does not own the service; a default deleter
    // would destroy the shared object when the last copy goes.
    s.service = [] {
        // The process-wide service lives for the whole run.
        return std::shared_ptr<FolderShareService>(&FolderShareService::shared(), [](FolderShareService*) {});
    };
    s.refreshBadges = [] { FolderShareBadges::shared().refresh(); };
    s.sharedPaths = [] { return FolderShareBadges::shared().sharedPaths.get(); };
    s.sharingEntitled = [] { return entitledCloudContainer() != nullptr; };
    s.environment = [] { return CloudKitEnvironment::current(); };
    return s;
}

// Built on the first call and the same object from then on, so services installed through
// services() hold for later flows.
FolderShareFlows& FolderShareFlows::shared() {
    static FolderShareFlows flows(FolderShareFlowServices::standard());
    return flows;
}

FolderShareFlows::FolderShareFlows(FolderShareFlowServices services) : services_(std::move(services)) {}

// Looked up at each use and not kept, so a presenter installed later serves the next alert.
std::shared_ptr<ShareAlertPresenter> FolderShareFlows::presenter() const {
    return services_.presenter ? services_.presenter() : ShareAlertPresenter::current();
}

// Disabled menu items come with an empty folder and no action, so either half of the first check
// stops them.
void FolderShareFlows::perform(const FolderShareMenuItem& item) {
    if (!item.enabled || item.folder.empty()) return;
    switch (item.action) {
        // "Share Folder…" and "Sharing Options…" both arrive with this action. The shared paths
        // read now decide, not the item's title, so a menu built before the folder became shared
        // still leads to the options.
        case FolderShareMenuItem::Action::shareFolder: {
            const auto paths = services_.sharedPaths ? services_.sharedPaths() : std::set<std::string>{};
            // The set is keyed by standardized path strings; looking up the raw path could miss a
            // shared folder and start a new share for it.
            if (paths.count(platform::standardizedPath(item.folder).string()))
                openSharingOptions(item.folder);
            else
                shareFolderWithProgress(item.folder);
            return;
        }
        case FolderShareMenuItem::Action::manageFolder: showParticipantsWindow(item.folder); return;
        case FolderShareMenuItem::Action::stopSharing: confirmStopSharing(item.folder); return;
        case FolderShareMenuItem::Action::none: return;
    }
}

// Uses the same key as beginFlow's callers, so two spellings that standardize alike count as one
// folder.
bool FolderShareFlows::flowRunning(const std::filesystem::path& folder) const {
    return running_.count(platform::standardizedPath(folder).string()) > 0;
}

// Testing and claiming are one step: insert reports false when the path is already there. Each
// true has to be matched by an erase in the service's answer, or later flows on that folder would
// only beep.
bool FolderShareFlows::beginFlow(const std::string& path) {
    if (running_.insert(path).second) return true;
    presenter()->beep();
    return false;
}

FolderShareFlows::Sheet FolderShareFlows::showSheet(const std::string& title) {
    Sheet sheet;
    // The model exists even without a factory or when the factory returns null, so progressInto
    // has a target in each case.
    sheet.model = std::make_shared<FolderShareProgressModel>();
    sheet.model->title.set(title);
    if (services_.makeProgressSheet) {
        sheet.sheet = services_.makeProgressSheet(title, sheet.model);
        if (sheet.sheet) sheet.sheet->show();
    }
    return sheet;
}

// The weak pointer lets a report that arrives after the sheet is gone fall away instead of keeping
// the model alive. It is locked inside the main-thread block, at the moment of writing.
std::function<void(std::int64_t, std::int64_t)> FolderShareFlows::progressInto(const Sheet& sheet) {
    std::weak_ptr<FolderShareProgressModel> weak = sheet.model;
    // Reports come from the service's threads; only the main thread writes the model.
    return [weak](std::int64_t done, std::int64_t total) {
        platform::onMain([weak, done, total] {
            if (auto model = weak.lock()) {
                // done goes first: at a first report of 3 of 10, a reader between the two writes
                // still sees total 0 and "Preparing…", then "3 / 10". The other order would pass
                // through "0 / 10".
                model->done.set(done);
                model->total.set(total);
            }
        });
    };
}

void FolderShareFlows::shareFolderWithProgress(const std::filesystem::path& folder) {
    const std::string path = platform::standardizedPath(folder).string();
    const std::string name = platform::lastPathComponent(folder);
    auto service = services_.service ? services_.service() : nullptr;
    // The claim comes last in the test, so returning for a missing service leaves nothing in
    // running_ to release.
    if (!service || !beginFlow(path)) return;
    const Sheet sheet = showSheet(LocalizedString::format(
        "share.progress.sharing", "Sharing \u201c%@\u201d\u2026",
        "Progress sheet title while moving a folder into its shared zone", name));
    // The answer captures a copy of the sheet, which keeps the model alive for the weak pointer in
    // the progress callback while the move runs.
    service->share(folder, progressInto(sheet), [this, path, name, folder, sheet](FolderShareResult<cloud::Share> result) {
        // The claim and the sheet go before any alert, since a modal alert would otherwise hold
        // the folder busy and leave the sheet up until it is dismissed.
        running_.erase(path);
        sheet.close();
        if (!result) {
            showShareErrorAlert(describe(result.error()),
                                LocalizedString::format("share.error.title", "\u201c%@\u201d couldn't be shared",
                                                        "Alert title when sharing a folder fails", name));
            return;
        }
        // Asked for before the picker, whose development notice may wait for the user; perform
        // reads the badges' shared paths to choose between sharing and options.
        if (services_.refreshBadges) services_.refreshBadges();
        presentSharingPicker(*result, folder);
    });
}

// Only looks up the share, so it neither checks nor claims running_ and can be called while
// another flow runs on the folder.
void FolderShareFlows::openSharingOptions(const std::filesystem::path& folder) {
    auto service = services_.service ? services_.service() : nullptr;
    if (!service) return;
    service->existingShare(folder, [this, folder](FolderShareResult<cloud::Share> result) {
        if (!result) {
            showShareErrorAlert(describe(result.error()),
                                LocalizedString::lookup("share.error.openPicker", "The sharing options couldn't be opened",
                                                        "Alert title when the sharing picker can't be shown"));
            return;
        }
        presentSharingPicker(*result, folder);
    });
}

void FolderShareFlows::confirmStopSharing(const std::filesystem::path& folder) {
    const std::string path = platform::standardizedPath(folder).string();
    const std::string name = platform::lastPathComponent(folder);
    auto service = services_.service ? services_.service() : nullptr;
    if (!service) return;
    // Only looks and does not claim: a claim taken here would have to be given back when the user
    // cancels. It spares the user a question about a folder that is already busy.
    if (flowRunning(folder)) {
        presenter()->beep();
        return;
    }
    ShareAlert confirm;
    confirm.style = ShareAlert::Style::warning;
    confirm.title = LocalizedString::format("share.stop.title", "Stop sharing \u201c%@\u201d?",
                                            "Confirmation title for un-sharing a folder", name);
    confirm.message = LocalizedString::lookup(
        "share.stop.message",
        "Everyone you invited will lose access, and the folder goes back to your personal cloud library. Your files "
        "on this computer are not touched.",
        "Confirmation body for un-sharing a folder");
    confirm.buttons = {LocalizedString::lookup("share.stop.confirm", "Stop Sharing", "Destructive button: stop sharing"),
                       LocalizedString::lookup("share.stop.cancel", "Cancel", "Cancel button")};
    // The answer is an index into confirm.buttons: 0 is "Stop Sharing", 1 is "Cancel". Reordering
    // the buttons would turn the meaning around.
    if (presenter()->runModal(confirm) != 0) return;
    // The confirmation ran a modal loop: another flow may have started meanwhile.
    if (!beginFlow(path)) return;

    const Sheet sheet = showSheet(LocalizedString::format("share.progress.unsharing", "Bringing \u201c%@\u201d back\u2026",
                                                          "Progress sheet title while un-sharing a folder", name));
    service->unshare(folder, progressInto(sheet), [this, path, name, sheet](FolderShareResult<void> result) {
        running_.erase(path);
        sheet.close();
        if (!result) {
            showShareErrorAlert(describe(result.error()),
                                LocalizedString::format("share.error.stopTitle", "\u201c%@\u201d is still shared",
                                                        "Alert title when un-sharing fails", name));
            return;
        }
        // Reached only on success; after a failure the folder counts as still shared, as the alert
        // title says, and the badges stay as they are.
        if (services_.refreshBadges) services_.refreshBadges();
    });
}

void FolderShareFlows::showParticipantsWindow(const std::filesystem::path& folder) {
    if (services_.showParticipantsWindow) services_.showParticipantsWindow(folder);
}

void FolderShareFlows::presentSharingPicker(const cloud::Share& share, const std::filesystem::path& folder) {
    // Checked before the notice, so a build without the entitlement shows neither notice nor
    // dialog. An unset function counts as not entitled.
    if (!services_.sharingEntitled || !services_.sharingEntitled()) return;
    showDevelopmentShareNotice();
    if (services_.showShareDialog) services_.showShareDialog(share, folder);
}

void FolderShareFlows::showDevelopmentShareNotice() {
    // Without an installed function the environment of the running process decides.
    const CloudKitEnvironment environment =
        services_.environment ? services_.environment() : CloudKitEnvironment::current();
    if (environment != CloudKitEnvironment::development) return;
    ShareAlert notice;
    notice.style = ShareAlert::Style::informational;
    notice.title = LocalizedString::lookup(
        "share.dev.title", "This is a development share",
        "Alert title shown before the sharing panel when the app runs against the Development cloud database");
    notice.message = LocalizedString::lookup(
        "share.dev.message",
        "This copy of Vantrel works in the Development cloud database. Only someone running a development build "
        "of Vantrel can open this invitation \u2014 a production build looks in Production, finds nothing, and "
        "the link quietly does nothing at all.\n\nThe link you hand out is marked \u201c~development\u201d at the end "
        "so you can tell it apart later. That mark is ours; the cloud store ignores it.",
        "Alert body explaining that a share created by a development build can only be opened by development builds");
    notice.buttons = {
        LocalizedString::lookup("share.dev.continue", "Continue", "Button that dismisses the development-share notice")};
    // The answer is dropped because there is just one button; the call serves to hold the share
    // dialog back until the notice is dismissed.
    presenter()->runModal(notice);
}

void FolderShareFlows::showShareErrorAlert(const std::string& description, const std::string& title) {
    ShareAlert alert;
    alert.style = ShareAlert::Style::warning;
    alert.title = title;
    alert.message = description;
    alert.buttons = {okText()};
    presenter()->runModal(alert);
}

}  // namespace vt
