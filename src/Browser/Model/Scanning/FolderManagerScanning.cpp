// SPDX-License-Identifier: GPL-3.0-or-later
// Scans of the open folder: the request, the job on the scan queue, and the chain of work on
// the main thread when a listing is published; and showing a single image file.
#include "Browser/Items/PathText.h"
#include "Browser/Model/FolderManager.h"
#include "Browser/Model/FolderManagerSupport.h"
#include "Browser/Model/Listing/FolderListing.h"
#include "Browser/Model/Scanning/ScanBook.h"
#include "Browser/Model/Watching/ShownFolder.h"
#include "Browser/Selection/SelectionManager.h"
#include "Browser/Sort/GridSort.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Utils/Logging/Log.h"
#include "Utils/Security/VTSecurityScope.h"

#include <algorithm>
#include <memory>
#include <system_error>

namespace vt {

namespace fs = std::filesystem;
using namespace folder_manager_detail;

FolderManager::Listing FolderManager::listDirectory(const URL& folder, ScanTally& tally, const SidecarTest& hasSidecar) {
    return listFolder(folder, tally, hasSidecar);
}

FolderManager::Listing FolderManager::listDirectoryRecursive(const URL& folder, ScanTally& tally,
                                                             const SidecarTest& hasSidecar) {
    return listFolderTree(folder, tally, hasSidecar);
}

std::int64_t FolderManager::scanCounter() const { return scans_->count(); }

// A folder on a volume that is not mounted is shown from the offline shadow, else empty.
void FolderManager::showUnavailableFolder(const URL& folder) {
    currentDirectoryIsAvailable_.set(false);
    scanFailure_.set(std::nullopt);
    shownListing_.reset();
    stopMonitoringDirectory();
    if (showOfflineFromShadow(folder)) return;
    currentItems_.set({});
    allImages_.set({});
    filteredItems_.set({});
}

void FolderManager::refreshCurrentDirectory() { requestScan(ScanRepeat::always); }

void FolderManager::requestScan(ScanRepeat owed, bool changesOnly) {
    const std::optional<URL> current = currentDirectory_.get();
    if (!current) {
        currentItems_.set({});
        return;
    }
    const URL folder = *current;

    if (const auto root = volumeRootPath(folder); root && !isVolumeRoot(*root)) {
        showUnavailableFolder(folder);
        return;
    }
    currentDirectoryIsAvailable_.set(true);
    std::error_code ec;
    const fs::file_status status = fs::status(folder, ec);
    if (fs::exists(status) && !fs::is_directory(status)) {
        showSingleImage(folder);
        return;
    }

    const std::optional<std::int64_t> begun = scans_->begin(folder, owed);
    if (!begun) return;  // the scan in flight runs once more when it ends, if it owes that
    const std::int64_t scanNumber = *begun;
    newestScan_.emplace(folder, includeSubfolders_.get());

    VT_BLOG("🌀 [REFRESH] scan #" + std::to_string(scanNumber) + " of " + lastPathComponent(folder) +
            " from: " + callerNames(3));
    isScanning_.set(true);

    ScanRequest request;
    request.folder = folder;
    request.includeSubfolders = includeSubfolders_.get();
    request.order = sortOrderSnapshot_;
    request.navigationStartedAt = std::exchange(navigationStartedAt_, std::nullopt);
    request.scanNumber = scanNumber;
    request.requestTime = absoluteTime();
    request.hasSidecar = services_.hasSidecar;
    request.changesOnly = changesOnly;
    scanQueue_->async([weak = weak_from_this(), request = std::move(request)]() mutable {
        runScan(weak, std::move(request));
    });
}

// Scan queue. Reads only the request; the result travels to the main queue by value.
void FolderManager::runScan(const std::weak_ptr<FolderManager>& model, ScanRequest request) {
    if (model.expired()) return;
    ScanOutcome outcome{ScanTally{}, std::vector<BrowserItem>{}, absoluteTime(), 0,
                        FolderStamp::read(request.folder, platform::Clock::current().now())};
    outcome.listing = request.includeSubfolders
                          ? listDirectoryRecursive(request.folder, outcome.tally, request.hasSidecar)
                          : listDirectory(request.folder, outcome.tally, request.hasSidecar);
    if (outcome.listing.ok()) outcome.listing = sortBrowserItems(std::move(outcome.listing.value()), request.order);
    outcome.listingEnd = absoluteTime();
    platform::onMain([model, request = std::move(request), outcome = std::move(outcome)]() mutable {
        if (auto self = model.lock()) self->finishScan(request, std::move(outcome));
    });
}

bool FolderManager::otherScansInFlight(const URL& folder) { return scans_->othersInFlight(folder); }

void FolderManager::finishScan(const ScanRequest& request, ScanOutcome outcome) {
    const URL& folder = request.folder;
    // The user has moved on (or the volume went away): the listing is of no folder on show,
    // so it is neither published nor handed to any service.
    if (currentDirectory_.get() != folder || !currentDirectoryIsAvailable_.get()) {
        if (!otherScansInFlight(folder)) isScanning_.set(false);
        endScan(folder, outcome.listedStamp);
        return;
    }
    if (!outcome.listing.ok()) {
        publishScanFailure(request, outcome.listing.error());
        endScan(folder, outcome.listedStamp);
        return;
    }

    const double now = absoluteTime();
    std::vector<BrowserItem> items = std::move(outcome.listing.value());
    const bool sameMode = shownListing_ && shownListing_->folder == folder &&
                          shownListing_->includeSubfolders == request.includeSubfolders;
    shownListing_ = ShownListing{folder, request.includeSubfolders, outcome.listedStamp};
    if (request.changesOnly && sameMode && showsListing(items)) {
        // The change was undone or touched nothing the browser shows (a temporary file
        // come and gone): what is on show, with the sidecars read into it, stays.
        VT_BLOG("📂 OPEN " + lastPathComponent(folder) + ": " + std::to_string(items.size()) +
                " items, as shown — nothing new");
        isScanning_.set(otherScansInFlight(folder));
        endScan(folder, outcome.listedStamp);
        return;
    }
    std::vector<ImageFile> images;
    images.reserve(items.size());
    for (const auto& item : items)
        if (const ImageFile* image = item.imageFile()) images.push_back(*image);

    scanFailure_.set(std::nullopt);
    scanTally_.set(outcome.tally);
    currentItems_.set(items);
    allImages_.set(std::move(images));
    filteredItems_.set(items);
    isScanning_.set(otherScansInFlight(folder));
    reapplyMovedSelection(folder);
    scanID_.set(UUID::random());

    const std::string name = lastPathComponent(folder);
    std::string openLine = "📂 OPEN " + name + ": " + std::to_string(items.size()) + " items — " + "queue wait " +
                           millisecondsText(outcome.listingStart - request.requestTime) + " ms, listing " +
                           millisecondsText(outcome.listingEnd - outcome.listingStart) + " ms, " + "hop to the main thread " +
                           millisecondsText(now - outcome.listingEnd) + " ms";
    if (request.navigationStartedAt)
        openLine += " — " + millisecondsText(now - *request.navigationStartedAt) + " ms since the click";
    VT_BLOG(openLine);
    VT_BLOG("🧮 COUNT " + name + ": " + outcome.tally.summaryText() +
            " — the bar shows the images, the sidebar only the PHOTOS" + " (no PDF/SVG/AI/EPS) of the whole tree");

    finishScanFollowUps(request, items);
    endScan(folder, outcome.listedStamp);
}

// The work that a published listing starts, in order.
void FolderManager::finishScanFollowUps(const ScanRequest& request, const std::vector<BrowserItem>& items) {
    const URL& folder = request.folder;
    warmSortFacts(items);
    // Only a folder listed alone shows what the catalogue holds of it.
    rebuildCatalogIfNeeded(!request.includeSubfolders && catalogMissesChangesIn(folder, allImages_.get()));
    // Only a folder listed alone is a listing of that folder; a subtree listing is not.
    if (!request.includeSubfolders && services_.recordListing) services_.recordListing(folder, items);
    if (services_.noteFolderOpened) services_.noteFolderOpened(folder);
    if (services_.enrollBrowsedFolder) services_.enrollBrowsedFolder(folder, allImages_.get());
    if (isMappedFolder(folder) && services_.refreshFavoritePreview) services_.refreshFavoritePreview(folder, true);

    // The monitor's worker and the thumbnail scheduler's queue hold a large folder's paths for
    // a while: they share the images' own paths rather than copy ten thousand of them.
    std::vector<std::shared_ptr<const URL>> sharedURLs = sharedImageURLs(items);
    if (!sharedURLs.empty()) {
        if (services_.startSidecarMonitoring) {
            // Once the browser shows another folder this one's watching is released: a pass
            // still running then stops rather than watch it again.
            platform::DispatchQueue::global(platform::QoS::utility)
                ->async([monitor = services_.startSidecarMonitoring, urls = sharedURLs,
                         shown = shownFolder_->generation(), current = shownFolder_->generation()->load()] {
                    const auto stillShown = [&] { return ShownFolder::isCurrent(shown, current); };
                    for (const auto& url : urls) {
                        if (!stillShown()) return;
                        monitor(*url, stillShown);
                    }
                });
        }
        if (services_.generateGridLevelNow) {
            std::vector<URL> first;
            for (std::size_t i = 0; i < sharedURLs.size() && i < immediateThumbnailCount; ++i)
                first.push_back(*sharedURLs[i]);
            services_.generateGridLevelNow(first);
        }
        if (services_.scheduleFolder) services_.scheduleFolder(folder, std::move(sharedURLs));
    }
    if (const auto& current = currentDirectory_.get(); current && services_.warmTextures)
        services_.warmTextures(*current, allImages_.get());
    applyFilters();
    startXMPFill(items, folder);
}

// A folder that cannot be listed shows no items and says why; nothing is recorded anywhere
// as its contents.
void FolderManager::publishScanFailure(const ScanRequest& request, const ScanFailure& failure) {
    shownListing_.reset();
    scanTally_.set(ScanTally{});
    currentItems_.set({});
    allImages_.set({});
    filteredItems_.set({});
    scanFailure_.set(failure);
    isScanning_.set(otherScansInFlight(request.folder));
    VT_BLOG("📂 OPEN " + lastPathComponent(request.folder) + ": folder cannot be read — " + failure.summaryText() +
            " — no listing");
    // The grid may be showing catalogue rows, which do not depend on the folder.
    applyFilters();
}

void FolderManager::endScan(const URL& folder, const FolderStamp& listed) {
    const ScanRepeat owed = scans_->end(folder);
    if (owed == ScanRepeat::none || currentDirectory_.get() != folder) return;
    // The refreshes a launch asks for while the first listing runs (the activation, the
    // watch's echo of a change the listing already holds) find nothing new: the follow-up
    // work of a second scan would only delay the first screen.
    if (owed == ScanRepeat::ifFolderChanged && !listed.mayHaveChanged(folder)) return;
    requestScan(ScanRepeat::always, owed == ScanRepeat::ifFolderChanged);
}

bool FolderManager::reopeningIsAnswered(const URL& folder) {
    // A subtree listing is not covered by the stamp of its top folder.
    if (currentDirectory_.get() != folder || !currentDirectoryIsAvailable_.get() || includeSubfolders_.get())
        return false;
    if (scans_->isInFlight(folder)) {
        if (newestScan_ != std::pair<URL, bool>(folder, false)) return false;
        requestScan(ScanRepeat::ifFolderChanged);  // noted for the scan's end
        return true;
    }
    return shownListingIsCurrent(folder);
}

bool FolderManager::shownListingIsCurrent(const URL& folder) const {
    return !scans_->isInFlight(folder) && shownListing_ && shownListing_->folder == folder &&
           !shownListing_->includeSubfolders && !includeSubfolders_.get() &&
           !shownListing_->stamp.mayHaveChanged(folder);
}

bool FolderManager::showsListing(const std::vector<BrowserItem>& listing) const {
    const std::vector<BrowserItem>& shown = currentItems_.get();
    return std::equal(listing.begin(), listing.end(), shown.begin(), shown.end(),
                      [](const BrowserItem& a, const BrowserItem& b) {
                          const ImageFile* imageA = a.imageFile();
                          const ImageFile* imageB = b.imageFile();
                          if (!imageA || !imageB) return !imageA && !imageB && *a.folderURL() == *b.folderURL();
                          return imageA->url() == imageB->url() &&
                                 imageA->modificationDate() == imageB->modificationDate() &&
                                 imageA->hasXMPSidecar == imageB->hasXMPSidecar;
                      });
}

void FolderManager::showSingleImage(const URL& url) {
    const Date modified = platform::modificationDate(url).value_or(platform::Clock::current().now());
    ImageFile image(url, modified, services_.hasSidecar ? services_.hasSidecar(url) : false);
    if (services_.sidecarMetadata) image.xmpMetadata = services_.sidecarMetadata(url);

    scanFailure_.set(std::nullopt);
    shownListing_.reset();
    currentItems_.set({BrowserItem::image(image)});
    allImages_.set({image});
    filteredItems_.set({BrowserItem::image(image)});
    isScanning_.set(false);
    scanID_.set(UUID::random());

    if (services_.startSidecarMonitoring) services_.startSidecarMonitoring(url, {});
    if (services_.warmTextures) services_.warmTextures(url.parent_path(), allImages_.get());
    selection_.selectImage(url);
    applyFilters();
}

}  // namespace vt
