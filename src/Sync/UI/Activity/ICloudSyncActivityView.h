// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Observable/Published.h"
#include "Sync/Activity/OriginalRequestSource.h"
#include "Sync/Activity/SyncActivityModel.h"
#include "Sync/Manager/LibrarySyncStatus.h"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QVBoxLayout;

namespace vt {

// The iCloud tab of the log panel: sync status, account and last sync, requested originals,
// the upload outbox, the last scan change, the selected photo's sync state and the last
// error, refreshed every 3 s while shown.
class ICloudSyncActivityView : public QWidget {
    Q_OBJECT
public:
    struct Services {
        // The sync manager's published values.
        platform::Published<LibrarySyncStatus>* status = nullptr;
        platform::Published<std::optional<std::string>>* lastError = nullptr;
        platform::Published<std::optional<Date>>* lastSyncDate = nullptr;
        platform::Published<int>* accountStatus = nullptr;
        platform::Published<std::optional<std::filesystem::path>>* selectedImage = nullptr;
        // The installed request source, followed as it changes; none installed (or no
        // observable): no requested-originals section.
        platform::Published<std::shared_ptr<OriginalRequestSource>>* requests = nullptr;
        SyncActivityModel::Services model;
        // Asks before approving every shown request; true to go ahead.
        std::function<bool(QWidget* parent, std::size_t count)> confirmApproveAll;

        // The program's own (the storage estimate is passed by whoever installs the tab).
        static Services shared();
    };

    explicit ICloudSyncActivityView(Services services, QWidget* parent = nullptr);
    ~ICloudSyncActivityView() override;

    SyncActivityModel& model() const { return *model_; }
    // The texts on screen, top to bottom (labels and buttons), for tests and diagnosis.
    QStringList shownTexts() const;
    // "Approve All": after the confirmation, approves the requests listed on screen.
    void approveAllShown();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    void addStatusHeader(QVBoxLayout* column);
    void addRequestedOriginals(QVBoxLayout* column);
    void addUpload(QVBoxLayout* column);
    void addDownload(QVBoxLayout* column);
    void addThisPhoto(QVBoxLayout* column);
    void addErrors(QVBoxLayout* column);
    // The request source installed now; null when none is.
    std::shared_ptr<OriginalRequestSource> requestSource() const;
    void followRequestSource();

    Services services_;
    std::shared_ptr<SyncActivityModel> model_;
    QVBoxLayout* outer_ = nullptr;
    QWidget* content_ = nullptr;
    // A refresh came while a button of the page was held down; it runs once the button is let go.
    bool rebuildOnRelease_ = false;
    // The requests drawn by the last rebuild, which "Approve All" approves.
    std::vector<OriginalRequestRow> shownRequests_;
    std::vector<platform::Subscription> subscriptions_;
    // To the installed request source's lists; renewed when another source is installed.
    std::vector<platform::Subscription> requestSubscriptions_;
};

}  // namespace vt
