// SPDX-License-Identifier: GPL-3.0-or-later
#include "Cache/MultiResolutionCache.h"
#include "Cache/OpenEditors/RawEditorRegistry.h"
#include "Cache/Store/LevelChangeLog.h"
#include "Metadata/Sidecar/XMPSidecarManager.h"
#include "Utils/Logging/Log.h"

#include <system_error>

namespace vt {

namespace fs = std::filesystem;

void MultiResolutionCache::rekey(const fs::path& oldImage, const fs::path& newImage) {
    XMPSidecarManager::invalidate(oldImage);
    XMPSidecarManager::invalidate(newImage);
    clearFailures(oldImage);
    clearFailures(newImage);
    dropHeldBackGridRefresh(oldImage);

    const fs::path oldFolder = imageFolder(oldImage);
    const fs::path newFolder = imageFolder(newImage);
    if (oldFolder == newFolder) return;

    abandonWorkForImage(oldImage, GenerationError::cache(CacheError::failedToLoadImage));

    std::error_code ec;
    if (!fs::exists(oldFolder, ec)) return;
    std::error_code ignored;
    fs::remove_all(newFolder, ignored);
    fs::rename(oldFolder, newFolder, ec);
    if (!ec) {
        // The levels arrived at the new path without being written there.
        levelChangeLog->noteChanged(pathHash(newImage), {allResolutions.begin(), allResolutions.end()});
        VT_BLOG("🏷️ cache re-keyed: " + oldImage.filename().string() + " → " + newImage.filename().string());
        return;
    }
    VT_BLOG("⚠️ cache re-key failed for " + newImage.filename().string() + ": " + ec.message());
    // The new path starts empty rather than with levels of whatever was there.
    fs::remove_all(oldFolder, ignored);
}

}  // namespace vt
