// SPDX-License-Identifier: GPL-3.0-or-later
// Rendering the thumbnails that versions lack (received versions, failed snapshots).
#include "Presets/EditHistory/RawEditHistory.h"

#include "Platform/Files/FileUtil.h"
#include "Presets/EditHistory/RawEditHistoryFiles.h"
#include "Presets/EditHistory/RawEditHistoryState.h"
#include "Utils/Logging/Log.h"

namespace fs = std::filesystem;

namespace vt::RawEditHistory {

// Renders the missing thumbnails of an image's versions on the thumbnail queue. The image's key is
// put in a shared set before the job is queued, so further requests return at once while one is
// waiting or running. The job removes the key when it ends, which lets a later request try again.
void refreshThumbnails(const URL& image) {
    detail::Tables& tables = detail::tables();
    std::string key = detail::imageKey(image);
    {
        std::lock_guard lock(tables.refreshMutex);
        if (!tables.thumbnailRefreshes.insert(key).second) return;
    }
    thumbnailQueue()->async([key = std::move(key), image] { renderMissingThumbnails(key, image); });
}

// The path must be the key that refreshThumbnails inserted, or the entry would stay and block
// later refreshes. Done only refers to it, so the string must outlive the call; the queued lambda
// owns it.
void renderMissingThumbnails(const std::string& imagePath, const URL& image) {
    // However the job ends, the image may be queued again afterwards.
    struct Done {
        const std::string& path;
        ~Done() {
            detail::Tables& tables = detail::tables();
            std::lock_guard lock(tables.refreshMutex);
            tables.thumbnailRefreshes.erase(path);
        }
    } done{imagePath};

    std::error_code ec;
    if (!fs::exists(image, ec)) return;
    const RawEditHistoryServices services = detail::services();
    int rendered = 0;
    for (const Version& version : versions(image)) {
        // Versions that have a thumbnail are left alone, and without a render service nothing is
        // drawn.
        if (version.thumbnailURL || !services.renderHoverPreview) continue;
        const std::optional<platform::Picture> preview =
            services.renderHoverPreview(image, version.payload, thumbnailPixelSize);
        // A failed render leaves the version without a thumbnail, so the next refresh picks it up
        // again.
        if (!preview) continue;
        const std::optional<std::string> png = detail::pngData(*preview);
        if (!png) continue;
        // The version may have been pruned while its thumbnail was being rendered.
        if (!fs::exists(version.url, ec)) continue;
        (void)platform::atomicWrite(detail::thumbnailURLFor(version.url), *png);
        ++rendered;
    }
    if (rendered >= 1)
        VT_BLOG("🕘 history: " + std::to_string(rendered) + " small pictures rendered again for " + detail::fileName(image));
}

}  // namespace vt::RawEditHistory
