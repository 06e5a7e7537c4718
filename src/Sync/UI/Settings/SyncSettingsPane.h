// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Sync/Status/SyncSettingsPaneModel.h"

#include <QWidget>

#include <memory>

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vt::platform {
class SpokeSpinner;
}

namespace vt {

class LibrarySyncManager;

// The Settings window's "iCloud" pane: the sync switch (turning on goes through the
// confirmation sheet), account, status, last error, storage, the pause switch and the
// excluded folders.
class SyncSettingsPane : public QWidget {
    Q_OBJECT
public:
    // Presents the turn-on sheet with the account status last known; `confirm` runs when the
    // user presses "Turn On". Unset: the pane's own SyncEnableConfirmation.
    using SheetPresenter = std::function<void(QWidget* pane, std::optional<int> account, std::function<void()> confirm)>;

    SyncSettingsPane(LibrarySyncManager& manager, SyncSettingsPaneModel::Services services,
                     SheetPresenter presentSheet = {}, QWidget* parent = nullptr);
    ~SyncSettingsPane() override;

    SyncSettingsPaneModel& model() { return *model_; }
    QCheckBox* syncSwitch() const { return syncSwitch_; }
    QCheckBox* pauseSwitch() const { return pauseSwitch_; }

    // Redraws from the model and the manager.
    void refresh();

private:
    void build();
    void rebuildExcluded();
    void chooseFoldersToExclude();

    LibrarySyncManager& manager_;
    std::unique_ptr<SyncSettingsPaneModel> model_;
    SheetPresenter presentSheet_;
    QCheckBox* syncSwitch_ = nullptr;
    QLabel* caption_ = nullptr;
    QLabel* account_ = nullptr;
    QLabel* statusSymbol_ = nullptr;
    platform::SpokeSpinner* statusSpinner_ = nullptr;
    QLabel* statusTitle_ = nullptr;
    QLabel* lastError_ = nullptr;
    QLabel* storage_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QCheckBox* pauseSwitch_ = nullptr;
    QWidget* excludedList_ = nullptr;
    QVBoxLayout* excludedLayout_ = nullptr;
    QPushButton* excludeCurrent_ = nullptr;
    std::vector<platform::Subscription> subscriptions_;
};

}  // namespace vt
