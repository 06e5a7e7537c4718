// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Sync/Status/SyncSettingsTexts.h"
#include "Sync/Status/StorageEstimateLines.h"

#include <QDialog>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace vt {

class SyncSettingsPaneModel;

// The window-modal sheet between switching sync on and the setting being stored: what goes
// up for the open folder, its sidecar text, a database left by an earlier session and the
// account. "Turn On" runs `onConfirm` before closing; any other way out stores nothing.
class SyncEnableConfirmation : public QDialog {
    Q_OBJECT
public:
    struct Inputs {
        // The open folder without its sidecar bytes; none when no folder is open.
        std::optional<sync_texts::OpenFolderScope> scope;
        // The open folder's images, for measuring their sidecars.
        std::vector<std::filesystem::path> images;
        std::optional<int> account;
        // Measures the sidecars off the main thread; `done` runs on the main queue.
        // Unset: measureSidecarBytes on a worker queue.
        std::function<void(std::vector<std::filesystem::path>, std::function<void(std::int64_t)>)> measureSidecars;
        // The estimate of a library database already on this computer; unset when there is none.
        std::function<void(std::function<void(std::optional<StorageEstimate>)>)> previousEstimate;
        std::function<void()> onConfirm;
    };

    explicit SyncEnableConfirmation(Inputs inputs, QWidget* parent = nullptr);
    // The inputs for the folder open now, as the model of the Settings pane reads them.
    static Inputs inputsFor(const SyncSettingsPaneModel& model, std::function<void()> onConfirm);
    ~SyncEnableConfirmation() override;

    // The bullet texts in order, for tests.
    QStringList rowTexts() const;
    void confirm();

private:
    void rebuildRows();

    Inputs inputs_;
    std::optional<std::int64_t> sidecarBytes_;
    std::optional<StorageEstimate> previous_;
    QVBoxLayout* rows_ = nullptr;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vt
