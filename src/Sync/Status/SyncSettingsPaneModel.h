// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Observable/Published.h"
#include "Sync/Status/SyncSettingsTexts.h"
#include "Sync/Status/StorageEstimateLines.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vt {

class LibrarySyncManager;

// What the iCloud settings pane does, without its widgets: turning sync on after the
// confirmation sheet and off, the account status, the storage estimate that follows the
// manager back to idle, and the excluded folders. Main thread only.
class SyncSettingsPaneModel {
public:
    struct Services {
        // The folder open in the browser and its images at this moment.
        std::function<std::optional<std::filesystem::path>()> currentDirectory;
        std::function<std::vector<std::filesystem::path>()> currentImages;
        // How many of them have an XMP sidecar (the folder model knows); unset reads as 0.
        std::function<std::int64_t()> currentImagesWithSidecar;
        // The file "library.sqlite" exists in the sync directory.
        std::function<bool()> libraryDatabaseExists;
        // Measures the library on the core's queue; `done` runs on the main queue, with nothing
        // when no estimate could be made. Unset: no estimate is ever made.
        std::function<void(std::function<void(std::optional<StorageEstimate>)>)> computeStorageEstimate;
        // Unset: fetchICloudAccountStatus.
        std::function<void(std::function<void(int)>)> fetchAccountStatus;
    };

    SyncSettingsPaneModel(LibrarySyncManager& manager, Services services);
    ~SyncSettingsPaneModel();

    // The pane came on screen: account, excluded folders, then an estimate.
    void appear();

    // The stored setting; never written means off.
    bool syncEnabled() const;
    // The switch turned off: stores false and nothing else.
    void turnOff();
    // The sheet's "Turn On": stores true, then enrols the open folder half a second later
    // unless there is none or it is excluded.
    void confirmTurnOn();

    void refreshEstimate();
    bool canRefreshEstimate() const;

    void excludeFolders(const std::vector<std::filesystem::path>& folders);
    void stopExcluding(const std::string& path);
    // The folder open in the browser when it is not excluded yet.
    std::optional<std::filesystem::path> excludableCurrentFolder() const;

    const Services& services() const { return services_; }
    // The open folder as the turn-on sheet describes it; none when no folder is open.
    std::optional<sync_texts::OpenFolderScope> openFolderScope() const;

    // The sync manager's pause setting.
    bool isPaused() const;
    void setPaused(bool paused);

    platform::Published<std::optional<int>> account;
    platform::Published<std::optional<StorageEstimate>> estimate;
    platform::Published<bool> estimateRefreshing{false};
    platform::Published<std::vector<std::string>> excluded;

    // The storage row's text when there is no estimate to show.
    std::string estimatePlaceholder() const;

private:
    void reloadExcluded();

    LibrarySyncManager& manager_;
    Services services_;
    bool wasIdle_;
    std::vector<platform::Subscription> subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vt
