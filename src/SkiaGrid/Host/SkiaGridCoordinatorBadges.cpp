// SPDX-License-Identifier: GPL-3.0-or-later
// The badge data the grid host loads in the background: sidecar data, file facts, folder
// counts, asset identifiers for the published mark, and the upload blink.
#include "SkiaGrid/Host/SkiaGridCoordinator.h"

#include "Browser/Items/ImageTypeTest.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/Files/PackageDirectoryName.h"
#include "Publish/Store/PhotoIdentityOf.h"
#include "Publish/WebPublishActivity.h"
#include "SkiaGrid/Host/GridBadgeValues.h"
#include "SkiaGrid/View/GridViewCore.h"

#include <memory>

#include <system_error>

namespace vt {

namespace fs = std::filesystem;

const platform::QueuePtr& SkiaGridCoordinator::assetIDQueue() {
    static const platform::QueuePtr queue = platform::DispatchQueue::serial("plumbrook.grid.asset-ids", platform::QoS::utility);
    return queue;
}

const platform::QueuePtr& SkiaGridCoordinator::lazyXMPQueue() {
    static const platform::QueuePtr queue = platform::DispatchQueue::serial("plumbrook.grid.lazy-xmp", platform::QoS::utility);
    return queue;
}

const platform::QueuePtr& SkiaGridCoordinator::folderCountQueue() {
    static const platform::QueuePtr queue =
        platform::DispatchQueue::serial("plumbrook.grid.folder-counts", platform::QoS::utility);
    return queue;
}

const platform::QueuePtr& SkiaGridCoordinator::fileFactsQueue() {
    static const platform::QueuePtr queue =
        platform::DispatchQueue::serial("plumbrook.grid.file-facts", platform::QoS::utility);
    return queue;
}

// MARK: published and uploading

bool SkiaGridCoordinator::isWebPublished(const fs::path& image) {
    if (webPublished_.isEmpty()) return false;
    const fs::path standardized = platform::standardizedPath(image);
    const auto cached = assetIDCache_.find(standardized.string());
    if (cached == assetIDCache_.end()) {
        if (webPublished_.paths.count(standardized.string())) return true;
        // A name match counts only for a photo known to have no asset identifier.
        const bool couldMatch =
            !webPublished_.assetIDs.empty() || webPublished_.namesWithoutAssetID.count(image.filename().string());
        if (couldMatch) enqueueAssetIDResolve(standardized);
        return false;
    }
    const KnownAssetID& known = cached->second;
    if (known.id.empty() && platform::Clock::current().now() - known.resolvedAt > platform::Duration(kNoAssetIDRecheckSeconds))
        enqueueAssetIDResolve(standardized);
    // An empty text is a photo known to have no asset identifier.
    const auto identity = photoIdentityOf(image, [&](const fs::path&) {
        return known.id.empty() ? std::nullopt : std::optional<std::string>(known.id);
    });
    return webPublished_.matches(identity.path, identity.assetID, identity.name);
}

void SkiaGridCoordinator::enqueueAssetIDResolve(const fs::path& standardizedImage) {
    assetIDPending_.insert(standardizedImage);
    if (assetIDResolveScheduled_) return;
    assetIDResolveScheduled_ = true;
    platform::onMainAfter(platform::Duration(kAssetIDBatchDelay), [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->resolvePendingAssetIDs();
    });
}

void SkiaGridCoordinator::resolvePendingAssetIDs() {
    assetIDResolveScheduled_ = false;
    std::set<fs::path> pending;
    pending.swap(assetIDPending_);
    if (pending.empty()) return;
    assetIDQueue()->async([weak = weak_from_this(), pending = std::move(pending), lookup = services_.assetID] {
        std::vector<std::pair<std::string, std::string>> resolved;
        for (const auto& image : pending) {
            const auto id = lookup(image);
            resolved.emplace_back(image.string(), id ? id->string() : std::string());
        }
        platform::onMain([weak, resolved = std::move(resolved)] {
            if (auto self = weak.lock()) self->applyResolvedAssetIDs(resolved);
        });
    });
}

void SkiaGridCoordinator::applyResolvedAssetIDs(const std::vector<std::pair<std::string, std::string>>& resolved) {
    if (assetIDCache_.size() > kBadgeCacheLimit) assetIDCache_.clear();
    bool anyPublished = false;
    for (const auto& [path, id] : resolved) {
        // An empty text remembers a photo without asset identifier: it is not looked up again.
        assetIDCache_[path] = KnownAssetID{id, platform::Clock::current().now()};
        if (isWebPublished(path)) anyPublished = true;
    }
    if (!anyPublished) return;
    updatePublishMarks();
    refreshCurrentDirectory();
}

void SkiaGridCoordinator::startPublishWatch() {
    if (services_.webPublishedPhotos) webPublished_ = services_.webPublishedPhotos();
    if (services_.watchWebPublishedPhotos) {
        webPublishedSubscription_ = services_.watchWebPublishedPhotos([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->webPublishedPhotosChanged();
        });
    }
    if (services_.uploadingPaths) {
        uploadingPaths_ = services_.uploadingPaths();
        return;
    }
    auto& activity = WebPublishActivity::shared();
    uploadingPaths_ = activity.uploadingPaths.get();
    uploadingSubscription_ = activity.uploadingPaths.subscribe([weak = weak_from_this()](const auto& paths) {
        if (auto self = weak.lock()) self->uploadingPathsChanged(paths);
    });
    if (!uploadingPaths_.empty()) updateUploadBlink();
}

void SkiaGridCoordinator::forgetPhotosWithoutAssetID() {
    std::erase_if(assetIDCache_, [](const auto& entry) { return entry.second.id.empty(); });
}

void SkiaGridCoordinator::webPublishedPhotosChanged() {
    VTPublishedGalleryMatch current = services_.webPublishedPhotos ? services_.webPublishedPhotos() : VTPublishedGalleryMatch();
    // The gallery list changes for shares and titles as well: only new photos redraw.
    if (current == webPublished_) return;
    webPublished_ = std::move(current);
    // A photo published since it was looked up has been enrolled: it has an identifier now.
    forgetPhotosWithoutAssetID();
    updatePublishMarks();
    refreshCurrentDirectory();
}

void SkiaGridCoordinator::uploadingPathsChanged(std::set<std::string> paths) {
    uploadingPaths_ = std::move(paths);
    updatePublishMarks();
    refreshCurrentDirectory();
    updateUploadBlink();
}

void SkiaGridCoordinator::updatePublishMarks() {
    bool changed = false;
    for (std::size_t k = 0; k < byID_.size(); ++k) {
        // The first item of each id, as targeted updates change it.
        if (k > 0 && idAt(byID_[k]) == idAt(byID_[k - 1])) continue;
        const GridItemRef& item = convertedGridItems_[byID_[k]];
        if (item->isFolder) continue;
        const bool published = isWebPublished(item->url());
        const bool uploading = uploadingPaths_.count(platform::standardizedPath(item->url()).string()) > 0;
        if (item->isWebPublished == published && item->isWebUploading == uploading) continue;
        item->isWebPublished = published;
        item->isWebUploading = uploading;
        changed = true;
    }
    if (changed) redraw();
}

void SkiaGridCoordinator::updateUploadBlink() {
    if (!uploadingPaths_.empty()) {
        if (blinkTimer_) return;
        blinkTimer_ = std::make_unique<platform::DispatchTimer>(platform::DispatchQueue::main(), [weak = weak_from_this()] {
            auto self = weak.lock();
            if (!self) return;
            if (auto view = self->view_.lock()) view->setWebUploadBlinkPhase(!view->webUploadBlinkPhase());
        });
        blinkTimer_->schedule(platform::Duration(kUploadBlinkInterval), platform::Duration(kUploadBlinkInterval));
        return;
    }
    if (blinkTimer_) blinkTimer_->cancel();
    blinkTimer_.reset();
    if (auto view = view_.lock()) view->setWebUploadBlinkPhase(false);
}

// MARK: sidecar data

void SkiaGridCoordinator::requestLazyXMP(const fs::path& image, const std::string& itemID) {
    std::string path = image.string();
    if (!lazyXMPInFlight_.insert(path).second) return;
    // The path's text only: a queued path would hold its component list too. Captured as
    // values of their own, not const copies, so that the hand-back moves them.
    lazyXMPQueue()->async([weak = weak_from_this(), path = std::move(path), itemID = std::string(itemID),
                           read = services_.readSidecar]() mutable {
        const fs::path image = path;
        // The reads run far ahead of the main queue on a large folder: what waits there holds
        // the metadata behind a pointer (most photos have none), not a whole value each.
        std::shared_ptr<const XMPMetadata> found;
        if (auto xmp = read(image)) found = std::make_shared<const XMPMetadata>(std::move(*xmp));
        platform::onMain([weak, path = std::move(path), itemID = std::move(itemID), found = std::move(found)] {
            if (auto self = weak.lock()) self->applyLazyXMP(path, itemID, found);
        });
    });
}

void SkiaGridCoordinator::applyLazyXMP(const std::string& path, const std::string& itemID,
                                       std::shared_ptr<const XMPMetadata> xmp) {
    lazyXMPInFlight_.erase(path);
    if (lazyXMPOutdated_.erase(path)) {
        requestLazyXMP(path, itemID);
        return;
    }
    if (lazyXMP_.size() > kBadgeCacheLimit) lazyXMP_.clear();
    const auto& stored = (lazyXMP_[path] = std::move(xmp));
    if (view_.expired()) return;
    showXMP(listedImageID(path).value_or(itemID), stored.get());
}

// MARK: file facts

void SkiaGridCoordinator::requestFileFacts(const fs::path& image) {
    std::string path = image.string();
    if (!fileFactsInFlight_.insert(path).second) return;
    // Every cell of a new list asks at once: a queued read keeps the path's text only, since
    // a path would hold its component list too, twice over on the way back.
    fileFactsQueue()->async([weak = weak_from_this(), path = std::move(path)]() mutable {
        auto facts = readGridImageFileFacts(fs::path(path));
        platform::onMain([weak, path = std::move(path), facts = std::move(facts)]() mutable {
            if (auto self = weak.lock()) self->applyFileFactsResult(path, std::move(facts));
        });
    });
}

void SkiaGridCoordinator::applyFileFactsResult(const std::string& path, GridImageFileFacts facts) {
    fileFactsInFlight_.erase(path);
    if (fileFacts_.size() > kBadgeCacheLimit) fileFacts_.clear();
    const auto& stored = (fileFacts_[path] = std::move(facts));
    if (auto item = gridItemForPath(path)) {
        applyFileFacts(*item, stored, services_.isOffline(platform::standardizedPath(fs::path(path))));
        redraw();
    }
}

// MARK: folder counts

void SkiaGridCoordinator::requestFolderCount(const fs::path& folder, const std::string& itemID) {
    if (!folderCountsInFlight_.insert(folder).second) return;
    folderCountQueue()->async([weak = weak_from_this(), folder, itemID] {
        const std::int64_t count = countFolderEntries(folder);
        platform::onMain([weak, folder, count, itemID] {
            if (auto self = weak.lock()) self->applyFolderCount(folder, count, itemID);
        });
    });
}

std::int64_t SkiaGridCoordinator::countFolderEntries(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return 0;
    std::int64_t count = 0;
    for (const auto& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        std::error_code typeError;
        const auto status = entry.status(typeError);
        if (typeError) continue;
        if (fs::is_directory(status)) {
            if (!platform::isPackageDirectoryName(name)) ++count;
        } else if (fs::is_regular_file(status)) {
            if (isImageFileCached(entry.path())) ++count;
        }
    }
    return count;
}

void SkiaGridCoordinator::applyFolderCount(const fs::path& folder, std::int64_t count, const std::string& itemID) {
    folderCounts_[folder] = count;
    folderCountsInFlight_.erase(folder);
    if (auto view = view_.lock()) view->setSubCount(count, itemID);
}

}  // namespace vt
