// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/UI/Activity/ICloudActivityTab.h"

#include "Panels/UI/CacheLogView.h"
#include "Sync/Manager/LibrarySyncManager.h"
#include "Sync/UI/Activity/ICloudSyncActivityView.h"

namespace vt {

// Registers a factory with the log view that builds a new iCloud activity view on request, over
// the shared sync services and with the chosen storage estimator in its model. An empty
// `computeStorage` is replaced first, so the factory captures a callable one.
void installICloudActivityTab(std::function<void(std::function<void(std::optional<StorageEstimate>)>)> computeStorage) {
    if (!computeStorage)
        computeStorage = [](std::function<void(std::optional<StorageEstimate>)> done) {
            LibrarySyncManager::shared().computeStorageEstimate(std::move(done));
        };
    CacheLogView::setICloudTabFactory([computeStorage]() -> QWidget* {
        auto services = ICloudSyncActivityView::Services::shared();
        services.model.computeStorage = computeStorage;
        return new ICloudSyncActivityView(std::move(services));
    });
}

}  // namespace vt
