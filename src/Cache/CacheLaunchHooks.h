// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <filesystem>
#include <functional>

namespace vt {

// Routes CacheInvalidationHook (develop changes written by editors, undo, sync, and the
// refreshes the open-editor registry owes) to the shared thumbnail cache. Called once at launch.
void installCacheInvalidationHook();

// The offline shadow's rekeyThumbnails hook: moves an image's cached levels to its new path
// in the shared thumbnail cache.
std::function<void(const std::filesystem::path& from, const std::filesystem::path& to)> thumbnailRekeyHook();

}  // namespace vt
