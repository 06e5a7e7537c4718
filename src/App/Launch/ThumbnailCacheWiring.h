// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <vector>

namespace vt::launch {

// The thumbnail cache's part of the launch: its watcher subscription, the invalidation hook
// and the folder model's cache services (priorities, background levels, RAM tier, folder
// previews, favourite previews). Main thread, once.
void connectThumbnailCache();

// The favourite previews of the last session, shown before any folder is scanned; then each
// favourite is looked at again (unchanged ones keep their mosaic).
void restoreFavouritePreviews(const std::vector<std::filesystem::path>& favourites);
void refreshFavouritePreviews(const std::vector<std::filesystem::path>& favourites);

}  // namespace vt::launch
