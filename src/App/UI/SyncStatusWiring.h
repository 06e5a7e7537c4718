// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Sync/Status/SyncActivityFeed.h"

#include <functional>

namespace vt {

// Puts the library sync item in the browser toolbar, lets the sync views read the shared-folder
// activity log and gives their settings link the way to the Settings window.
void installSyncStatusViews(std::function<void()> showSettings);

// The shared-folder activity log as the sync views read it (the toolbar dot, the popover).
SyncActivityFeed sharedFolderActivityFeed();

}  // namespace vt
