// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Observable/Published.h"
#include "Sync/Status/SyncActivityFeed.h"

#include <QFrame>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

class QVBoxLayout;

namespace vt {

class LibrarySyncManager;

// The sync status in detail, opened from the toolbar item: state and explanation, upload
// progress, the facts grid, the newest shared-folder activity and the Pause/Resume, Check Now
// and settings controls. Opening it counts as having seen the activity.
class SyncStatusPopover : public QFrame {
    Q_OBJECT
public:
    struct Services {
        // Unset: fetchICloudAccountStatus.
        std::function<void(std::function<void(int)>)> fetchAccountStatus;
        // Unset: the file manager with the file selected.
        std::function<void(const std::filesystem::path&)> reveal;
        // Opens the Settings window; unset until the application installs it.
        std::function<void()> openSettings;
    };
    // The application's way to open the Settings window, used when a popover has none of
    // its own.
    static void setOpenSettings(std::function<void()> open);
    static bool hasOpenSettings();

    SyncStatusPopover(LibrarySyncManager& manager, SyncActivityFeed activity, std::int64_t queuePeak,
                      Services services = {}, QWidget* parent = nullptr);
    ~SyncStatusPopover() override;

    // The item hands in its peak each time it redraws.
    void setQueuePeak(std::int64_t peak);
    std::optional<int> account() const { return account_; }
    // Shows the popover as a popup with its top edge at `anchorBottom`, centred on it.
    void popUp(const QPoint& anchorBottomCentre);

signals:
    void dismissed();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    QWidget* buildActivitySection(const std::vector<SyncActivityFeed::Event>& events);

    LibrarySyncManager& manager_;
    SyncActivityFeed activity_;
    std::int64_t queuePeak_;
    Services services_;
    std::optional<int> account_;
    QWidget* content_ = nullptr;
    QVBoxLayout* outer_ = nullptr;
    std::vector<platform::Subscription> subscriptions_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vt
