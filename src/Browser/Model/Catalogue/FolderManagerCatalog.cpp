// SPDX-License-Identifier: GPL-3.0-or-later
// The library catalogue: every image below the favourites, grouped by file type, rebuilt in
// the background and cached between launches.
#include "Browser/Model/FolderManager.h"
#include "Browser/Model/Catalogue/CatalogWalk.h"

#include "Browser/Model/CatalogStore.h"
#include "Platform/Dispatch/Clock.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Files/FileUtil.h"
#include "Platform/System/PendingWrites.h"
#include "Utils/Logging/BufferedLogger.h"

#include <algorithm>

namespace vt {

// Keeps the library catalogue up to date between the main queue and the catalogue queue. A restore
// reads the cached contents, a rebuild walks the favourites; both work on the catalogue queue and
// hand their results to the main queue, where the members change. Each rebuild takes a new
// generation number, by which an older walk notices that it should stop and its late results are
// dropped. The key made from the favourites' paths ties the stored rows to the folders they came
// from.
std::string FolderManager::catalogRootsKey(const std::vector<URL>& roots) {
    std::string key;
    for (const auto& root : roots) {
        const std::string path = root.string();
        if (!key.empty()) key += '|';
        // The length in front keeps a path that contains '|' or ':' from reading like two paths.
        // "/a" and "/b" give "2:/a|2:/b"; the same folders in another order give another key.
        key += std::to_string(path.size());
        key += ':';
        key += path;
    }
    return key;
}

bool FolderManager::isCatalogFilterActive() const {
    const auto& rows = catalogTypes_.get();
    return std::any_of(rows.begin(), rows.end(), [](const FileTypeFilter& row) { return row.isSelected; });
}

void FolderManager::clearCatalogFilter() {
    if (!isCatalogFilterActive()) return;
    // Edited as a copy and set once, so that the filters are applied once and not for each row.
    auto rows = catalogTypes_.get();
    for (auto& row : rows) row.isSelected = false;
    catalogTypes_.set(std::move(rows));  // applies the filters again
}

// Reads the store on the catalogue queue and shows the result on the main queue. The file-type
// rows start unselected, as no selection is passed on.
void FolderManager::restoreCatalog() {
    const std::string key = catalogRootsKey(mappedFolderURLs());
    std::weak_ptr<FolderManager> weak = weak_from_this();
    catalogQueue_->async([weak, key] {
        if (!weak.lock()) return;
        auto stored = storedCatalog(key);
        if (!stored) return;
        platform::onMain([weak, stored = std::move(*stored)]() mutable {
            auto self = weak.lock();
            // Tested on the main queue at the moment of showing, since a build may have published
            // while the store was being read. The older contents from disk must not replace it.
            if (!self || !self->catalogAllImages_.empty()) return;  // a build published first
            const auto count = stored.images.size();
            self->setCatalogImages(std::move(stored.images));
            self->isRebuildingCatalog_ = true;
            self->catalogTypes_.set(catalogRows(stored.counts, {}));
            self->isRebuildingCatalog_ = false;
            BufferedLogger::shared().log("💾 Catalog restored from disk: " + std::to_string(count) + " files");
        });
    });
}

// Starts a build when forced, when the favourites changed, or when the last one is old enough; an
// empty catalogue has a threshold of its own. The age counts from the start of the last build, not
// from its end.
void FolderManager::rebuildCatalogIfNeeded(bool force) {
    auto roots = mappedFolderURLs();
    std::string key = catalogRootsKey(roots);
    const Date current = platform::Clock::current().now();
    if (!force && key == catalogRootsKey_) {
        const double threshold = catalogAllImages_.empty() ? catalogEmptyRebuildSeconds : catalogRebuildSeconds;
        if (std::chrono::duration<double>(current - catalogLastBuild_).count() < threshold) return;
    }
    catalogRootsKey_ = key;
    catalogLastBuild_ = current;
    catalogBuilding_ = true;
    // The plain number is compared on the main queue in publishCatalog(), the shared copy by the
    // running walk on the catalogue queue. Raising both before the new job is queued makes a walk
    // still running give up, so the new one need not wait for its end.
    const std::int64_t generation = ++catalogGeneration_;
    catalogGenerationShared_.store(generation);
    std::weak_ptr<FolderManager> weak = weak_from_this();
    // The queued job holds only a weak reference, so waiting in the queue does not keep the
    // manager alive. Once it runs, it holds a strong one until buildCatalog() returns.
    catalogQueue_->async([weak, generation, roots = std::move(roots), key = std::move(key)]() mutable {
        if (auto self = weak.lock()) self->buildCatalog(generation, std::move(roots), std::move(key));
    });
}

// The images and the folder index change together here; setting the images alone would leave
// catalogMissesChangesIn() comparing with an old catalogue.
void FolderManager::setCatalogImages(std::vector<ImageFile> images) {
    catalogAllImages_ = std::move(images);
    catalogFolders_.reset(catalogAllImages_);
}

// The order of the tests matters, because asksForRebuild() remembers each listing it says yes to.
// It is reached only when no build is running and the folder lies below a favourite; otherwise
// that one yes would be used up without a rebuild.
bool FolderManager::catalogMissesChangesIn(const URL& folder, const std::vector<ImageFile>& listed) {
    if (catalogBuilding_) return false;  // the build lists the folder as it is now
    const std::vector<URL> roots = mappedFolderURLs();
    const bool below = std::any_of(roots.begin(), roots.end(),
                                   [&](const URL& root) { return platform::liesAtOrBelow(folder, root); });
    return below && catalogFolders_.asksForRebuild(folder, listed);
}

void FolderManager::buildCatalog(std::int64_t generation, std::vector<URL> roots, std::string key) {
    std::weak_ptr<FolderManager> weak = weak_from_this();
    auto superseded = [&] { return catalogGenerationShared_.load() != generation; };
    // Each progress report is copied for the main queue, since the walk goes on adding to its own
    // contents meanwhile.
    auto walked = walkCatalog(roots, key, superseded, [weak, generation](const CatalogContents& found) {
        platform::onMain([weak, generation, found]() mutable {
            if (auto self = weak.lock()) self->publishCatalog(generation, false, std::move(found.images), std::move(found.counts));
        });
    });
    if (!walked) return;
    // Made before the walked contents are moved into the closure below, which leaves nothing to
    // convert.
    const std::vector<CatalogStore::Entry> entries = catalogStoreEntries(walked->images);
    platform::onMain([weak, generation, found = std::move(*walked)]() mutable {
        if (auto self = weak.lock()) self->publishCatalog(generation, true, std::move(found.images), std::move(found.counts));
    });
    // A newer build has been asked for and will save under its own key, so this result is not
    // written.
    if (superseded()) return;
    // A quit abandons the walk, but lets a save that has begun commit.
    const platform::PendingWrites::Scope saving("library catalogue");
    CatalogStore::shared().save(key, entries);
}

void FolderManager::publishCatalog(std::int64_t generation, bool final, std::vector<ImageFile> images,
                                   std::map<std::string, std::int64_t> counts) {
    // Results wait in the main queue, so one from an older build can still arrive after a new one
    // began.
    if (generation != catalogGeneration_) return;
    if (final) {
        sortCatalogByFileName(images);
        setCatalogImages(std::move(images));
        catalogBuilding_ = false;
    } else {
        // A partial result fills only an empty catalogue. Once images are shown, from a restore or
        // an earlier report, they stay until the final result, which alone is sorted and ends the
        // building state.
        if (!catalogAllImages_.empty()) return;
        setCatalogImages(std::move(images));
    }
    // The selection is carried over by type name, because the new rows get new UUIDs.
    std::map<std::string, bool> selected;
    for (const auto& row : catalogTypes_.get()) selected.emplace(row.name, row.isSelected);  // the first counts
    // The flag is up only while the rows are being set. The filters are applied below, after it is
    // down, and only if a type is still selected.
    isRebuildingCatalog_ = true;
    catalogTypes_.set(catalogRows(counts, selected));
    isRebuildingCatalog_ = false;
    if (isCatalogFilterActive()) applyFilters();
}

}  // namespace vt
