// SPDX-License-Identifier: GPL-3.0-or-later
#include "SharedFolders/Participant/SidebarFavourites.h"

#include <mutex>

namespace vt {

namespace {

// Holds one process-wide pointer behind a mutex: install() replaces it, and installed() hands out
// a shared copy, null until something is installed.
struct Installed {
    std::mutex mutex;
    std::shared_ptr<SidebarFavourites> favourites;
};

Installed& installation() {
    // Allocated once and never deleted, so it outlives static destruction at exit.
    static Installed* installed = new Installed;
    return *installed;
}

}  // namespace

void SidebarFavourites::install(std::shared_ptr<SidebarFavourites> favourites) {
    std::lock_guard lock(installation().mutex);
    installation().favourites = std::move(favourites);
}

std::shared_ptr<SidebarFavourites> SidebarFavourites::installed() {
    std::lock_guard lock(installation().mutex);
    return installation().favourites;
}

}  // namespace vt
