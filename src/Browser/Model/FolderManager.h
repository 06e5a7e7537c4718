// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Filters/FileTypeFilter.h"
#include "Browser/Items/BrowserItem.h"
#include "Browser/Items/ImageFile.h"
#include "Browser/Items/MappedFolder.h"
#include "Browser/Model/ChangeSignal.h"
#include "Browser/Selection/SelectionImageSource.h"
#include "Browser/Sort/GridSortOrder.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Foundation/Value.h"
#include "Platform/Observable/Published.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vt {

class GridSortStore;
class GridSortWarmer;
class SelectionManager;

// The one folder model of the program: the open folder and its items, the favourites, the
// scan state, the catalogue, the filtered and sorted items the grid shows, and the sort order
// they follow. Every operation and every change of a published property happens on the main
// thread; background work hands its results back to the main queue before publishing.
class FolderManager final : public SelectionImageSource, public std::enable_shared_from_this<FolderManager> {
    struct PrivateKey {
        explicit PrivateKey() = default;
    };

public:
    using URL = std::filesystem::path;

    // Counts of the last scan.
    struct ScanTally {
        std::int64_t images = 0;    // image files listed
        std::int64_t folders = 0;   // subfolders listed
        std::int64_t sidecars = 0;  // "xmp" and "acr" files
        std::int64_t others = 0;    // every other file

        bool operator==(const ScanTally&) const = default;
    };

    static constexpr const char* userDefaultsKey = "com.plumbrook.mappedFolders";
    static constexpr const char* lastDirectoryKey = "com.plumbrook.lastDirectory";
    // The browser window keeps the grid's scroll offset (a Double) under this key and restores
    // it only when the stored value is greater than 0.
    static constexpr const char* lastScrollOffsetKey = "com.plumbrook.lastScrollOffset";

    static constexpr const char* scanQueueLabel = "com.plumbrook.scan";
    static constexpr const char* metadataQueueLabel = "com.plumbrook.metadata";
    static constexpr const char* catalogQueueLabel = "com.plumbrook.catalog";
    static constexpr const char* xmpFillQueueLabel = "com.plumbrook.xmp-fill";

    // Lists of more items than this are sorted on the metadata queue.
    static constexpr std::size_t backgroundSortThreshold = 1500;
    // The open folder is watched, never polled.
    static constexpr bool enableFolderPolling = false;

    // The shared model, created on first use with the shared selection, sort store and warmer.
    static FolderManager& shared();
    // A model of its own, wired to the given services (which must outlive it).
    static std::shared_ptr<FolderManager> make(SelectionManager& selection, GridSortStore& sortStore,
                                               GridSortWarmer& sortWarmer);
    FolderManager(PrivateKey, SelectionManager& selection, GridSortStore& sortStore, GridSortWarmer& sortWarmer);
    ~FolderManager() override;
    FolderManager(const FolderManager&) = delete;
    FolderManager& operator=(const FolderManager&) = delete;

    // Published properties. Views subscribe to them; the model's operations write them.
    platform::Published<std::vector<MappedFolder>>& folders() { return folders_; }
    platform::Published<std::vector<ImageFile>>& allImages() { return allImages_; }
    platform::Published<bool>& isScanning() { return isScanning_; }
    platform::Published<UUID>& scanID() { return scanID_; }
    platform::Published<std::optional<URL>>& currentDirectory() { return currentDirectory_; }
    platform::Published<bool>& currentDirectoryIsAvailable() { return currentDirectoryIsAvailable_; }
    platform::Published<std::vector<BrowserItem>>& currentItems() { return currentItems_; }
    platform::Published<std::optional<URL>>& folderToSelect() { return folderToSelect_; }
    platform::Published<bool>& includeSubfolders() { return includeSubfolders_; }
    // Every assignment applies the filters again, except while a rebuilt catalogue is installed.
    platform::Published<std::vector<FileTypeFilter>>& catalogTypes() { return catalogTypes_; }
    platform::Published<std::vector<BrowserItem>>& filteredItems() { return filteredItems_; }
    platform::Published<bool>& isFilteringInProgress() { return isFilteringInProgress_; }
    platform::Published<ScanTally>& scanTally() { return scanTally_; }
    // Sent with every change of a published property.
    ChangeSignal& objectWillChange() { return objectWillChange_; }

    // The images of the current listing, for the selection.
    const std::vector<ImageFile>& allImages() const override { return allImages_.get(); }

    // --- Sort order ---

    // The order every list of the model is sorted by; follows the sort store one main-queue
    // turn after each change there.
    const GridSortOrder& sortOrderSnapshot() const { return sortOrderSnapshot_; }
    // Publications of filtered items so far.
    std::int64_t sortGeneration() const { return sortGeneration_; }
    // Sorts the items that passed the filters by the snapshot and publishes them as
    // `filteredItems`: before returning for up to 1500 items, else after a sort on the
    // metadata queue, dropped when a newer publication came meanwhile.
    void publishFilteredItems(std::vector<BrowserItem> items);
    // After an order change: pre-reads the filter source's images when the key needs them.
    void warmSortFactsIfNeeded();
    // After a scan: pre-reads the listed images, re-sorting as facts arrive while the key
    // needs them.
    void warmSortFacts(const std::vector<BrowserItem>& items);

    // --- Filter pass ---

    // The list a filter pass starts from: the catalogue's images of the selected catalogue
    // types when any is selected, else the open folder's items.
    std::vector<BrowserItem> itemsToFilter() const;
    // Starts a new filter pass on a later turn of the main queue; it ends in
    // publishFilteredItems. A pass in flight is cancelled.
    void applyFilters();

    const platform::QueuePtr& scanQueue() const { return scanQueue_; }
    const platform::QueuePtr& metadataQueue() const { return metadataQueue_; }
    const platform::QueuePtr& catalogQueue() const { return catalogQueue_; }
    const platform::QueuePtr& xmpFillQueue() const { return xmpFillQueue_; }

private:
    // A filter pass; cancelled when a newer one starts (main thread only).
    struct FilterPass {
        bool cancelled = false;
    };

    void wire();
    void runFilterPass(const std::shared_ptr<FilterPass>& pass);

    SelectionManager& selection_;
    GridSortStore& sortStore_;
    GridSortWarmer& sortWarmer_;

    // Published storage, in publication order.
    platform::Published<std::vector<MappedFolder>> folders_;
    platform::Published<std::vector<ImageFile>> allImages_;
    platform::Published<bool> isScanning_{false};
    platform::Published<UUID> scanID_{UUID::random()};
    platform::Published<std::optional<URL>> currentDirectory_;
    platform::Published<bool> currentDirectoryIsAvailable_{true};
    platform::Published<std::vector<BrowserItem>> currentItems_;
    platform::Published<std::optional<URL>> folderToSelect_;
    platform::Published<bool> includeSubfolders_{false};
    platform::Published<std::vector<FileTypeFilter>> catalogTypes_;
    platform::Published<std::vector<BrowserItem>> filteredItems_;
    platform::Published<bool> isFilteringInProgress_{false};
    platform::Published<ScanTally> scanTally_;
    ChangeSignal objectWillChange_;

    // Navigation: the back list (its last element is where back goes) and the forward list.
    std::vector<URL> navigationHistory_;
    std::vector<URL> navigationForward_;
    std::optional<double> navigationStartedAt_;  // absolute seconds; taken by the next scan request
    bool hasRestoredLastDirectory_ = false;

    // Sort order.
    platform::Subscription sortCancellable_;
    GridSortOrder sortOrderSnapshot_;
    std::int64_t sortGeneration_ = 0;

    // Catalogue.
    std::vector<ImageFile> catalogAllImages_;
    bool isRebuildingCatalog_ = false;
    std::int64_t catalogGeneration_ = 0;
    Date catalogLastBuild_;  // the distant past until the first build
    std::string catalogRootsKey_;

    // Filter pass.
    std::shared_ptr<FilterPass> filteringTask_;

    // Queues, all serial.
    platform::QueuePtr catalogQueue_;
    platform::QueuePtr scanQueue_;
    platform::QueuePtr metadataQueue_;
    platform::QueuePtr xmpFillQueue_;

    // Scans: at most one per folder in flight; repeats while in flight collapse into one.
    std::set<URL> scansInFlight_;
    std::set<URL> pendingScans_;
    std::int64_t scanCounter_ = 0;
    std::mutex scanStateLock_;  // guards the three above
    std::optional<Date> lastActivationScanMTime_;
    std::int64_t lastActivationScanCount_ = -1;

    // Background sidecar fill.
    std::mutex xmpFillLock_;  // guards xmpFillGeneration_
    std::int64_t xmpFillGeneration_ = 0;

    std::vector<platform::Subscription> subscriptions_;
};

}  // namespace vt
