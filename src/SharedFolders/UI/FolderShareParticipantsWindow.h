// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Observable/Published.h"
#include "SharedFolders/Flows/FolderShareParticipantsModel.h"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>

class QPushButton;
class QVBoxLayout;

namespace vt {

// The people a folder is shared with: name, status, permission and removal of each, the
// invitation link's "Copy", "Repair Sharing" when the share is missing, and the sharing
// options and stop at the bottom. At most one window per folder.
class FolderShareParticipantsWindow final : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const std::filesystem::path&)> openSharingOptions;
        std::function<void(const std::filesystem::path&)> confirmStopSharing;
    };

    // Shows the folder's window, creating and loading it when none is open; brings it front.
    static FolderShareParticipantsWindow* show(const std::filesystem::path& folder,
                                               FolderShareParticipantsModel::Services services, Actions actions);
    // The open window of the folder (any spelling), or null.
    static FolderShareParticipantsWindow* existing(const std::filesystem::path& folder);

    FolderShareParticipantsWindow(std::shared_ptr<FolderShareParticipantsModel> model, Actions actions);
    ~FolderShareParticipantsWindow() override;

    FolderShareParticipantsModel& model() { return *model_; }

private:
    void rebuild();
    QWidget* personRow(const VTSharePerson& person, bool busy);

    std::shared_ptr<FolderShareParticipantsModel> model_;
    Actions actions_;
    platform::Subscription subscription_;
    QWidget* content_ = nullptr;
    QVBoxLayout* contentLayout_ = nullptr;
    QPushButton* stop_ = nullptr;
};

}  // namespace vt
