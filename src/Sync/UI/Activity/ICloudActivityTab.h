// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Sync/Activity/SyncActivityValues.h"

#include <functional>
#include <optional>

namespace vt {

// Makes the log panel's iCloud tab an activity view over the program's own sync services.
// `computeStorage` gives the storage estimate on the main queue (nothing when there is none);
// without it the sync manager's core computes it.
void installICloudActivityTab(
    std::function<void(std::function<void(std::optional<StorageEstimate>)>)> computeStorage = {});

}  // namespace vt
