// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Window/RestorationCrashGuard.h"

#include "Browser/Model/FolderManager.h"
#include "Browser/Selection/SelectionManager.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Files/Paths.h"
#include "Utils/Logging/Log.h"

#include <system_error>

namespace fs = std::filesystem;

namespace vt {

// Leaves a file on disk for the length of a risky stretch of work, so that the next launch can
// tell whether it ended. arm() writes the file, and disarm() or the destructor removes it.
// recoverAtLaunch() has to run before a new arm(), or it would take the fresh file for an old one.
fs::path RestorationCrashGuard::defaultMarkerPath() {
    return platform::Paths::appSupportFolder() / markerFileName;
}

RestorationCrashGuard::RestorationCrashGuard(fs::path marker) : marker_(std::move(marker)) {}

RestorationCrashGuard::~RestorationCrashGuard() {
    if (armed_) disarm();
}

bool RestorationCrashGuard::recoverAtLaunch(platform::UserDefaults& defaults, const fs::path& marker) {
    if (!platform::entryExists(marker)) return false;
    // The saved keys go first and the marker last, so a launch cut short in between still finds
    // the marker.
    defaults.remove(FolderManager::lastScrollOffsetKey);
    defaults.remove(SelectionManager::userDefaultsKey);
    defaults.remove(SelectionManager::folderDefaultsKey);
    std::error_code ignored;
    fs::remove(marker, ignored);
    VT_LOG("⚠️ The previous launch ended while restoring the window's state: starting without the saved scroll "
           "position and selection");
    return true;
}

void RestorationCrashGuard::arm() {
    std::error_code ignored;
    // An error here is ignored because the write below decides: if it fails, armed_ is not set.
    fs::create_directories(marker_.parent_path(), ignored);
    // Synced, so that even a crash of the whole system during the restoration finds it.
    if (platform::atomicWrite(marker_, "Vantrel was restoring its window state.\n")) armed_ = true;
}

void RestorationCrashGuard::disarm() {
    armed_ = false;
    std::error_code ignored;
    fs::remove(marker_, ignored);
}

}  // namespace vt
