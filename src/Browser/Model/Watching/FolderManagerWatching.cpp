// SPDX-License-Identifier: GPL-3.0-or-later
// Watching the open folder for changes, and the rescan when the application becomes active.
#include "Browser/Model/FolderManager.h"
#include "Browser/Model/Scanning/ScanBook.h"
#include "Browser/Model/Watching/ActivationRescan.h"
#include "Browser/Model/Watching/FolderWatch.h"
#include "Platform/Dispatch/MainQueue.h"

namespace vt {

void FolderManager::startMonitoringDirectory(const URL& folder) {
    // Every event schedules its own refresh; the scan request coalesces them.
    std::weak_ptr<FolderManager> weak = weak_from_this();
    watch_->start(folder, [weak] {
        platform::onMainAfter(platform::Duration(watchRefreshDelaySeconds), [weak] {
            if (auto self = weak.lock()) self->requestScan(ScanRepeat::ifFolderChanged);
        });
    });
}

void FolderManager::stopMonitoringDirectory() { watch_->stop(); }

bool FolderManager::isMonitoringDirectory() const { return watch_->isActive(); }

int FolderManager::monitoredFileDescriptor() const { return watch_->fileDescriptor(); }

void FolderManager::rescanOnActivation() {
    const std::optional<URL> current = currentDirectory_.get();
    if (!current || !activationRescan_->folderChanged(*current)) return;

    // The images listed before the new scan.
    std::vector<URL> images;
    for (const auto& image : allImages_.get()) images.push_back(image.url());
    // The first activation of a launch often comes once the first listing is on show.
    if (!shownListingIsCurrent(*current)) requestScan(ScanRepeat::ifFolderChanged);

    if (images.empty() || !services_.refreshIfStale) return;
    ActivationRescan::checkStaleness(services_.refreshIfStale, std::move(images), staleCheckBatch,
                                     staleCheckPauseSeconds);
}

}  // namespace vt
