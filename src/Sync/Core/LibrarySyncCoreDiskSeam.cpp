// SPDX-License-Identifier: GPL-3.0-or-later
// Where the change notes from disk and the start-up recovery enter the core.
#include "Sync/Core/LibrarySyncCore.h"

#include "Utils/FileMonitor/FileMonitor.h"

namespace fs = std::filesystem;

namespace vt {

void LibrarySyncCore::startWatchingDisk() {
    FileMonitor::shared().subscribe("LibrarySync", [weak = weak_from_this()](const fs::path& url) {
        if (auto core = weak.lock()) core->diskFileChanged(url);
    });
}

void LibrarySyncCore::diskFileChanged(const fs::path&) {}

void LibrarySyncCore::forwardChangeNote(const fs::path&) {}

void LibrarySyncCore::requestRecovery() {}

void LibrarySyncCore::forwardFolderPreview(const std::string&) {}

}  // namespace vt
