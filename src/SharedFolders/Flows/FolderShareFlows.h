// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Cloud/Values/Share.h"
#include "SharedFolders/Flows/FolderShareMenu.h"
#include "SharedFolders/Flows/FolderShareProgressModel.h"
#include "SharedFolders/Flows/ShareAlertPresenter.h"
#include "Utils/CloudKit/CloudKitEnvironment.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

namespace vt {

class FolderShareService;

// What the flows drive and show. The standard set uses the process-wide service and badges;
// the views install the sheet, the share dialog and the participants window; tests give
// their own.
struct FolderShareFlowServices {
    std::function<std::shared_ptr<FolderShareService>()> service;
    std::function<void()> refreshBadges;
    std::function<std::set<std::string>()> sharedPaths;
    // A sheet with the title over the model; unset: no sheet.
    std::function<std::unique_ptr<FolderShareProgressSheet>(const std::string& title,
                                                            std::shared_ptr<FolderShareProgressModel>)>
        makeProgressSheet;
    // The build carries the library container's entitlement; without it no share dialog.
    std::function<bool()> sharingEntitled;
    std::function<CloudKitEnvironment()> environment;
    // The share dialog for an existing share of the folder; unset: nothing shown.
    std::function<void(const cloud::Share&, const std::filesystem::path& folder)> showShareDialog;
    std::function<void(const std::filesystem::path& folder)> showParticipantsWindow;
    // Unset: ShareAlertPresenter::current().
    std::function<std::shared_ptr<ShareAlertPresenter>()> presenter;

    static FolderShareFlowServices standard();
};

// The owner's sharing flows as the user meets them: share a folder behind a progress sheet,
// open the share dialog of a shared folder, stop sharing after a confirmation, and the error
// alerts. Main thread only; the service answers on the main queue.
class FolderShareFlows {
public:
    static FolderShareFlows& shared();
    explicit FolderShareFlows(FolderShareFlowServices services);

    FolderShareFlowServices& services() { return services_; }

    // The action of a share menu item; a disabled item does nothing.
    void perform(const FolderShareMenuItem& item);

    // A second share or stop flow on a folder whose flow still runs beeps instead.
    void shareFolderWithProgress(const std::filesystem::path& folder);
    void openSharingOptions(const std::filesystem::path& folder);
    void confirmStopSharing(const std::filesystem::path& folder);
    void showParticipantsWindow(const std::filesystem::path& folder);

    // The development notice, then the share dialog; nothing without the entitlement.
    void presentSharingPicker(const cloud::Share& share, const std::filesystem::path& folder);
    // Only when the process talks to the development environment; every time.
    void showDevelopmentShareNotice();
    void showShareErrorAlert(const std::string& description, const std::string& title);

    bool flowRunning(const std::filesystem::path& folder) const;

private:
    std::shared_ptr<ShareAlertPresenter> presenter() const;
    // The sheet (possibly null) and its model, shown before any service call.
    struct Sheet {
        std::shared_ptr<FolderShareProgressModel> model;
        std::shared_ptr<FolderShareProgressSheet> sheet;
        void close() const {
            if (sheet) sheet->close();
        }
    };
    Sheet showSheet(const std::string& title);
    std::function<void(std::int64_t, std::int64_t)> progressInto(const Sheet& sheet);
    bool beginFlow(const std::string& path);

    FolderShareFlowServices services_;
    std::set<std::string> running_;
};

}  // namespace vt
