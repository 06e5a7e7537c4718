// SPDX-License-Identifier: GPL-3.0-or-later
// A folder of an unmounted volume, shown from what the offline shadow recorded of it.
#include "Browser/Model/FolderManager.h"

#include "Browser/Filters/FilterState.h"
#include "Browser/Sort/GridSort.h"
#include "Utils/Logging/BufferedLogger.h"

namespace vt {

// Turns the shadow's record of a folder into the same published state a scan leaves: items,
// images, tally and a new scan ID. Nothing is published until a listing is in hand, so a false
// return leaves the lists on show untouched. After that the filters are applied, the sidecar fill
// starts and the textures are warmed.
bool FolderManager::showOfflineFromShadow(const URL& folder) {
    if (!services_.shadowListing) return false;
    const auto listing = services_.shadowListing(folder);
    if (!listing) return false;
    std::vector<BrowserItem> items;
    for (const auto& subfolder : listing->subfolders) items.push_back(BrowserItem::folder(subfolder));
    std::int64_t sidecars = 0;
    for (const auto& file : listing->files) {
        items.push_back(BrowserItem::image(ImageFile(ImageFile::identity(file.url), file.url, UUID::random(),
                                                     file.modificationDate, file.hasSidecar)));
        if (file.hasSidecar) ++sidecars;
    }
    items = sortBrowserItems(std::move(items), sortOrderSnapshot_);
    // Taken from the sorted items, so that the images stand in the same order as they do among the
    // items.
    std::vector<ImageFile> images;
    for (const auto& item : items)
        if (const auto* image = item.imageFile()) images.push_back(*image);

    currentItems_.set(items);
    allImages_.set(std::move(images));
    filteredItems_.set(items);
    isScanning_.set(false);
    scanID_.set(UUID::random());
    const auto subfolders = static_cast<std::int64_t>(listing->subfolders.size());
    // `images` has been moved from, so its size is read back from allImages_.
    scanTally_.set(ScanTally{static_cast<std::int64_t>(allImages_.get().size()), subfolders, sidecars, 0});

    filterState_->updateOptions(items, true);
    applyFilters();
    // Starting a fill also makes the previous folder's fill stale, even when this one holds no
    // images.
    startXMPFill(items, folder);
    if (services_.warmTextures) services_.warmTextures(folder, allImages_.get());
    BufferedLogger::shared().log("💾 offline: " + folder.filename().string() + " mostrata dall'ombra — " +
                                 std::to_string(subfolders) + " cartelle, " + std::to_string(allImages_.get().size()) +
                                 " foto");
    return true;
}

}  // namespace vt
