// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

// The launch steps that fill the hooks through which the metadata layer reaches the rest of
// the program. Each runs once, on the main thread, before any reader of the hooks exists;
// nothing is ever uninstalled.
namespace vt::launch {

// EXIF orientation (1..8) of the image's XMP orientation relative to its file orientation;
// 1 for a null path. Any thread.
std::int32_t xmpOrientationForPath(const char* path);

void installDevelopOrientationProvider();
// The developed-thumbnail renderer as the thumbnail cache's develop engine.
void installThumbnailDevelopEngine();
// Source identity, XMP transform and cache suffix from the offline shadow.
void installThumbnailCacheProviders();
// Sidecar location override and sidecar-written hook from the offline shadow.
void installSidecarRedirectHooks();
// The sidecar readers of the folder model, the thumbnail cache, the edit history and the
// sidecar orientation lookup; and the browser's image facts (the EXIF reader).
void connectSidecarReaders();
void startOfflineShadow();
// What the offline shadow calls after it wrote an offline edit back: library sync, or the
// owner of a shared folder's copy.
std::function<void(const std::filesystem::path& image)> offlineEditSyncHook();
// The offline shadow's tracking of the favourite folders.
void trackFavouriteFolders(const std::vector<std::filesystem::path>& folders);

}  // namespace vt::launch
