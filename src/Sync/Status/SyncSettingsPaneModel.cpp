// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/Status/SyncSettingsPaneModel.h"

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Sync/Manager/LibrarySyncManager.h"
#include "Sync/Status/FetchICloudAccountStatus.h"

namespace vt {

namespace {
// Gives the settings a moment to reach the manager before the open folder is enrolled.
constexpr platform::Duration enrolDelay{0.5};
}  // namespace

// wasIdle_ is seeded from the manager's present status, so a manager that is already idle does not
// count as having just finished work.
SyncSettingsPaneModel::SyncSettingsPaneModel(LibrarySyncManager& manager, Services services)
    : manager_(manager), services_(std::move(services)),
      wasIdle_(manager.status.get().kind == LibrarySyncStatus::Kind::idle) {
    if (!services_.fetchAccountStatus) services_.fetchAccountStatus = fetchICloudAccountStatus;
    // A status of 0 is dropped here so that an undetermined answer does not replace a known one.
    // The request in appear() stores whatever it gets, 0 included.
    subscriptions_.push_back(manager_.accountStatus.subscribe([this](int value) {
        if (value != 0) account.set(value);
    }));
    // Measures again each time the manager comes back to idle from other work.
    subscriptions_.push_back(manager_.status.subscribe([this](const LibrarySyncStatus& status) {
        const bool idle = status.kind == LibrarySyncStatus::Kind::idle;
        // Compared before wasIdle_ is updated: uploading to idle measures, idle to idle does not.
        if (idle && !wasIdle_) refreshEstimate();
        wasIdle_ = idle;
    }));
}

// Pending callbacks hold their own reference to this flag, so it outlives the model. Clearing it
// makes a late answer return before it touches any member.
SyncSettingsPaneModel::~SyncSettingsPaneModel() { *alive_ = false; }

// The excluded list and the estimate are loaded inside the callback, so they wait until the
// account request has answered.
void SyncSettingsPaneModel::appear() {
    services_.fetchAccountStatus([this, alive = alive_](int value) {
        if (!*alive) return;
        account.set(value);
        reloadExcluded();
        refreshEstimate();
    });
}

bool SyncSettingsPaneModel::syncEnabled() const {
    return manager_.settings().defaults().optionalBool(LibrarySyncSettings::enabledKey).value_or(false);
}

void SyncSettingsPaneModel::turnOff() { manager_.settings().defaults().set(LibrarySyncSettings::enabledKey, Value(false)); }

// The setting is stored before anything else, because the delayed block enrols only if the manager
// reports itself enabled. It stays on even when there is no folder to enrol.
void SyncSettingsPaneModel::confirmTurnOn() {
    manager_.settings().defaults().set(LibrarySyncSettings::enabledKey, Value(true));
    const auto folder = services_.currentDirectory ? services_.currentDirectory() : std::nullopt;
    if (!folder || manager_.isExcluded(*folder)) return;
    auto images = services_.currentImages ? services_.currentImages() : std::vector<std::filesystem::path>{};
    // The folder and its images are captured now, so browsing elsewhere during the delay does not
    // change what is enrolled. The block does not use the model, so it also works after the pane
    // is gone; the weak reference skips enrolment if the manager has been destroyed.
    platform::onMainAfter(enrolDelay, [weak = manager_.weak_from_this(), folder = *folder, images = std::move(images)] {
        if (auto manager = weak.lock(); manager && manager->enabled()) manager->enrollBrowsedFolder(folder, images);
    });
}

// False while a measurement is running, which keeps refreshEstimate() to one at a time.
bool SyncSettingsPaneModel::canRefreshEstimate() const {
    return !estimateRefreshing.get() && services_.libraryDatabaseExists && services_.libraryDatabaseExists();
}

void SyncSettingsPaneModel::refreshEstimate() {
    if (!canRefreshEstimate() || !services_.computeStorageEstimate) return;
    // Set before the call because the callback clears it; in the other order, an immediate answer
    // would leave the flag stuck at true.
    estimateRefreshing.set(true);
    services_.computeStorageEstimate([this, alive = alive_](std::optional<StorageEstimate> figures) {
        if (!*alive) return;
        // An absent result also replaces the earlier figures, so the estimate becomes empty rather
        // than stale.
        estimate.set(std::move(figures));
        estimateRefreshing.set(false);
    });
}

void SyncSettingsPaneModel::excludeFolders(const std::vector<std::filesystem::path>& folders) {
    for (const auto& folder : folders) {
        // The list is read again for each folder, so each addition builds on the one stored before
        // it. Normalising is purely textual: "/a/b/../c" is stored as "/a/c".
        std::vector<std::string> paths = manager_.settings().excludedFolderPaths();
        paths.push_back(folder.lexically_normal().string());
        manager_.setExcludedFolderPaths(paths);
    }
    reloadExcluded();
}

void SyncSettingsPaneModel::stopExcluding(const std::string& path) {
    manager_.removeExcludedFolder(path);
    reloadExcluded();
}

std::optional<std::filesystem::path> SyncSettingsPaneModel::excludableCurrentFolder() const {
    auto folder = services_.currentDirectory ? services_.currentDirectory() : std::nullopt;
    if (!folder || manager_.isExcluded(*folder)) return std::nullopt;
    return folder;
}

std::optional<sync_texts::OpenFolderScope> SyncSettingsPaneModel::openFolderScope() const {
    const auto folder = services_.currentDirectory ? services_.currentDirectory() : std::nullopt;
    if (!folder) return std::nullopt;
    sync_texts::OpenFolderScope scope;
    scope.name = folder->filename().string();
    scope.excluded = manager_.isExcluded(*folder);
    scope.photos = services_.currentImages ? std::int64_t(services_.currentImages().size()) : 0;
    scope.photosWithSidecar = services_.currentImagesWithSidecar ? services_.currentImagesWithSidecar() : 0;
    return scope;
}

bool SyncSettingsPaneModel::isPaused() const { return manager_.settings().isPaused(); }

void SyncSettingsPaneModel::setPaused(bool paused) {
    if (paused)
        manager_.pauseUploads();
    else
        manager_.resumeUploads();
}

// The missing database is tested first, so its message wins over the two measuring states.
std::string SyncSettingsPaneModel::estimatePlaceholder() const {
    if (!services_.libraryDatabaseExists || !services_.libraryDatabaseExists())
        return "No library database yet \u2014 nothing from this computer has been synced.";
    return estimateRefreshing.get() ? "Measuring\u2026" : "Not measured";
}

// `excluded` is a published copy of the stored list, so both methods here that change the list end
// with this call to bring it up to date.
void SyncSettingsPaneModel::reloadExcluded() { excluded.set(manager_.settings().excludedFolderPaths()); }

}  // namespace vt
