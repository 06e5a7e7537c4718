// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>

namespace vt {

// Posts the notification on the main queue with no object and the userInfo "imageURL"
// (what the cache tells the grid, the viewer and the preloader about one image).
void postImageNotification(const char* name, const std::filesystem::path& image);

}  // namespace vt
