// SPDX-License-Identifier: GPL-3.0-or-later
// Where the change notes from disk enter the core.
#include "Sync/Core/LibrarySyncCore.h"

#include "Utils/FileMonitor/FileMonitor.h"

namespace fs = std::filesystem;

namespace vt {

void LibrarySyncCore::startWatchingDisk() {
    FileMonitor::shared().subscribe("LibrarySync", [weak = weak_from_this()](const fs::path& url) {
        if (auto core = weak.lock()) core->handleMonitoredFile(url);
    });
}

}  // namespace vt
