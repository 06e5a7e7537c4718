// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Filters/FileTypeFilter.h"
#include "Browser/Items/BrowserItem.h"
#include "Browser/Items/ImageFile.h"
#include "Browser/Items/MappedFolder.h"
#include "Browser/Model/ChangeSignal.h"
#include "Browser/Model/Catalogue/CatalogFolderIndex.h"
#include "Browser/Model/Listing/FolderScanResult.h"
#include "Browser/Model/Scanning/FolderStamp.h"
#include "Browser/Neighbours/FolderServices.h"
#include "Browser/Selection/SelectionImageSource.h"
#include "Browser/Sort/GridSortOrder.h"
#include "Platform/Dispatch/DispatchQueue.h"
#include "Platform/Foundation/Result.h"
#include "Platform/Foundation/UUID.h"
#include "Platform/Foundation/Value.h"
#include "Platform/Notifications/NotificationCenter.h"
#include "Platform/Observable/Published.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vt {

class ActivationRescan;
class FilterState;
class FolderWatch;
class NavigationHistory;
class ScanBook;
enum class ScanRepeat;
class ShownFolder;
class VolumeAccess;
class GridSortStore;
class GridSortWarmer;
class SelectionManager;
struct FilterSelection;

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

    // Counts of the last scan; why a folder could not be listed; the items of one listing or
    // why there is none.
    using ScanTally = FolderScanTally;
    using ScanFailure = FolderScanFailure;
    using Listing = FolderListing;
    // Whether an image has a sidecar file; an empty function answers no.
    using SidecarTest = std::function<bool(const URL&)>;

    // The selection carried over while the open folder follows a move on disk.
    struct MovedSelection {
        URL directory;
        std::optional<URL> image;
        std::optional<URL> folder;
        std::vector<URL> multi;
        std::chrono::steady_clock::time_point until;  // on the process clock's uptime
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

    // A change seen by the watch on the open folder refreshes it this much later.
    static constexpr double watchRefreshDelaySeconds = 0.5;
    // The staleness pass after an activation rescan pauses this long after every
    // `staleCheckBatch` images.
    static constexpr double staleCheckPauseSeconds = 0.15;
    static constexpr std::size_t staleCheckBatch = 25;
    // Images rendered at once after a scan; the rest go to the background scheduler.
    static constexpr std::size_t immediateThumbnailCount = 4;
    // The folder-preview crawl that opening a folder schedules.
    static constexpr int folderPreviewCrawlDepth = 1;
    static constexpr int folderPreviewCrawlMaxFolders = 60;
    // How long a selection carried over a folder move stays to be applied, and the delay of
    // its last application after the moved folder's scan.
    static constexpr double movedSelectionLifetimeSeconds = 20.0;
    static constexpr double movedSelectionLateApplySeconds = 0.4;

    // The background sidecar fill hands its metadata to the main queue at most this often.
    static constexpr double xmpFillBatchIntervalSeconds = 0.5;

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
    // Set when the last scan of a folder could not list it, cleared by the next listing
    // published. A view shows it while its `folder` is the open folder.
    platform::Published<std::optional<ScanFailure>>& scanFailure() { return scanFailure_; }
    // Sent with every change of a published property.
    ChangeSignal& objectWillChange() { return objectWillChange_; }

    // The images of the current listing, for the selection.
    const std::vector<ImageFile>& allImages() const override { return allImages_.get(); }
    platform::Subscription subscribeToImages(std::function<void()> changed) override {
        return allImages_.subscribe([changed = std::move(changed)](const std::vector<ImageFile>&) { changed(); });
    }

    // --- Sort order ---

    // The order every list of the model is sorted by; follows the sort store one main-queue
    // turn after each change there.
    const GridSortOrder& sortOrderSnapshot() const { return sortOrderSnapshot_; }
    // Publications of filtered items so far.
    std::int64_t sortGeneration() const { return sortGeneration_; }
    // Sorts the items that passed the filters by the snapshot and publishes them as
    // `filteredItems`: before returning for up to 1500 items, else after a sort on the
    // metadata queue, dropped when a newer publication came meanwhile (a list still waiting
    // for the queue then is not sorted at all).
    void publishFilteredItems(std::vector<BrowserItem> items);
    // After an order change: pre-reads the filter source's images when the key needs them.
    void warmSortFactsIfNeeded();
    // After a scan: pre-reads the listed images, re-sorting as facts arrive while the key
    // needs them.
    void warmSortFacts(const std::vector<BrowserItem>& items);

    // --- Filter pass ---

    // The filter panel's rows. Every change of a row list applies the filters again.
    FilterState& filterState() { return *filterState_; }
    // The list a filter pass starts from: the catalogue's images of the selected catalogue
    // types when any is selected, else the open folder's items.
    std::vector<BrowserItem> itemsToFilter() const;
    // Starts a new filter pass on a later turn of the main queue; it ends in
    // publishFilteredItems. A pass in flight is cancelled: its result is dropped. While the
    // panel's rows are being rebuilt, a pass with rows selected waits for the rebuild to end
    // and then runs again, so the grid never shows unmatched items under a selected row.
    void applyFilters();
    // The items that pass every category with a selected row, in their order. Reads image
    // facts through the installed ImageFactsSource; runs on the metadata queue.
    static std::vector<BrowserItem> filterItems(std::vector<BrowserItem> items, const FilterSelection& selection);

    // --- Scans and watching ---

    // The services of other areas that scans and navigation call; each area fills in its
    // own entries at start-up. Main thread.
    FolderServices& services() { return services_; }

    // Requests a scan of the open folder: at most one per folder in flight, requests while
    // it runs collapse into one more scan. Shows a folder on an unmounted volume offline and
    // an image file alone instead.
    void refreshCurrentDirectory();
    // Lists one folder (hidden files and packages skipped), counting into `tally`.
    static Listing listDirectory(const URL& folder, ScanTally& tally, const SidecarTest& hasSidecar);
    // Lists the images of the whole subtree (hidden files skipped, packages not entered),
    // counting every folder into `tally`. Subfolders that cannot be read are skipped.
    static Listing listDirectoryRecursive(const URL& folder, ScanTally& tally, const SidecarTest& hasSidecar);
    // Shows one image file as the whole listing and selects it.
    void showSingleImage(const URL& url);
    // Watches the folder's entries; every change refreshes the open folder 0.5 s later.
    void startMonitoringDirectory(const URL& folder);
    void stopMonitoringDirectory();
    bool isMonitoringDirectory() const;
    // The descriptor the watch listens on, -1 when none.
    int monitoredFileDescriptor() const;
    // Rescans the open folder when its modification date or entry count changed since the
    // last activation rescan. Runs on every application activation.
    void rescanOnActivation();
    // Scans started since the model was made.
    std::int64_t scanCounter() const;

    // --- Navigation ---

    // Opens a folder, or an existing file alone, recording the folder left in the back list.
    void navigateTo(const URL& url, const std::optional<URL>& selectFolder = std::nullopt);
    // Once per process: opens the last folder, else Pictures, home or Desktop.
    void restoreLastDirectory();
    // The launch opens a location of its own: restoreLastDirectory opens nothing then.
    void skipLastDirectoryRestoration() { hasRestoredLastDirectory_ = true; }
    // Records `url` as the last folder (path and bookmark) and reads the record back.
    void saveLastDirectory(const URL& url);
    void goBack();
    void goForward();
    // Opens the enclosing folder, selecting the folder it leaves.
    void goToParentFolder();
    bool canGoToParent() const;
    // After a folder moved on disk: rewrites the histories and, when the open folder lay at
    // or below it, follows it with the selection. True when the open folder was followed.
    bool followMovedFolder(const URL& from, const URL& to);
    // Re-applies the moved selection while it is fresh; clears it once it is not.
    void applyMovedSelection();
    // Called when `folder` was listed: applies a selection waiting for it now, on the next
    // turn and 0.4 s later, then drops it.
    void reapplyMovedSelection(const URL& folder);

    // The back list (its last element is where back goes) and the forward list.
    const std::vector<URL>& navigationHistory() const;
    const std::vector<URL>& navigationForward() const;
    std::optional<double> navigationStartedAt() const { return navigationStartedAt_; }
    bool hasRestoredLastDirectory() const { return hasRestoredLastDirectory_; }
    const std::optional<MovedSelection>& movedSelection() const { return movedSelection_; }

    // --- Operations of the favourites, the catalogue, the volumes and the sidecar fill ---
    // that scans and navigation call.

    // Shows a folder of an unmounted volume from the offline shadow; false when the shadow
    // has no listing for it (the caller then empties the lists).
    bool showOfflineFromShadow(const URL& folder);
    // Rebuilds the catalogue when it is stale (always with `force`).
    void rebuildCatalogIfNeeded(bool force);
    // Whether a listing of a folder below a favourite shows other images than the catalogue
    // holds there (files came or went since it was walked); false while a build runs.
    bool catalogMissesChangesIn(const URL& folder, const std::vector<ImageFile>& listed);
    // The catalogue's images and what it holds of each folder.
    void setCatalogImages(std::vector<ImageFile> images);
    // Starts the background sidecar fill for the listed images of `folder` that have no
    // metadata yet; every older fill stops delivering.
    void startXMPFill(const std::vector<BrowserItem>& items, const URL& folder);
    // Writes sidecar metadata by image URL into `currentItems` and `allImages` and applies
    // the filters (nothing when the map is empty); a final batch also rebuilds the filter
    // panel's rows, keeping the selection.
    void mergeXMPMetadata(const std::map<URL, XMPMetadata>& metadata, bool final);
    // Whether a favourite has the same standardized path.
    bool isMappedFolder(const URL& url) const;

    // --- Favourites ---

    // `isPhoto` and `isAvailable` of a favourite at `url`: something there and not a
    // directory; available unless nothing is there and its volume is not mounted.
    struct MappedFolderKind {
        bool isPhoto = false;
        bool isAvailable = true;
    };
    static MappedFolderKind mappedFolderKind(const URL& url);
    // Reads the stored list (current or legacy form) into `folders`. Called once at creation.
    void loadMappedFolders();
    // Writes `folders` as path and bookmark records, keeping an earlier bookmark of a path
    // when no new one can be made.
    void saveMappedFolders();
    void addMappedFolder(const URL& url);
    // Like addMappedFolder, at `index` clamped to the list.
    void insertMappedFolder(const URL& url, std::ptrdiff_t index);
    void removeMappedFolder(const MappedFolder& folder);
    // Removes the first favourite with the same standardized path.
    bool removeMappedFolderAtURL(const URL& url);
    bool addCurrentDirectoryToFavorites();
    std::vector<URL> mappedFolderURLs() const;
    void refreshFavoriteAvailability();

    // --- Library catalogue ---

    bool isCatalogFilterActive() const;
    // True while a rebuilt catalogue is being installed: assigning `catalogTypes` then does
    // not filter again.
    bool isRebuildingCatalog() const { return isRebuildingCatalog_; }
    void clearCatalogFilter();
    // Reads the cached catalogue of the current favourites back at launch.
    void restoreCatalog();
    const std::vector<ImageFile>& catalogAllImages() const { return catalogAllImages_; }
    std::int64_t catalogGeneration() const { return catalogGeneration_; }
    // The key of a set of favourites: their paths, each with its length, so that no two
    // lists of paths share a key whatever characters the paths hold.
    static std::string catalogRootsKey(const std::vector<URL>& roots);
    // Rebuilds start again this long after the last one when the catalogue is empty, and
    // otherwise.
    static constexpr double catalogEmptyRebuildSeconds = 20;
    static constexpr double catalogRebuildSeconds = 900;

    // --- Volumes ---

    void observeVolumeNotifications();
    void observeOfflineShadow();
    static std::optional<URL> volumeURLFromNotification(const platform::Notification& notification);
    void volumeDidMount(const std::optional<URL>& volume);
    void volumeDidUnmount(const std::optional<URL>& volume);
    void relocateFavorites(const std::string& oldPath, const std::string& newPath);
    void reactivateFavoriteBookmarks(const std::string& mountPath);

    const platform::QueuePtr& scanQueue() const { return scanQueue_; }
    const platform::QueuePtr& metadataQueue() const { return metadataQueue_; }
    const platform::QueuePtr& catalogQueue() const { return catalogQueue_; }
    const platform::QueuePtr& xmpFillQueue() const { return xmpFillQueue_; }

private:
    // The newest long list waiting for the metadata queue to sort it.
    struct PendingSort;
    // A filter pass; cancelled when a newer one starts (main thread only).
    struct FilterPass {
        bool cancelled = false;
    };

    // The generation of the sidecar fill, shared with its workers so that they never need
    // the model itself to see whether they are stale.
    struct XMPFillCounter {
        std::mutex xmpFillLock;  // guards xmpFillGeneration
        std::int64_t xmpFillGeneration = 0;
        std::int64_t current() {
            std::lock_guard guard(xmpFillLock);
            return xmpFillGeneration;
        }
    };
    // What one sidecar-fill worker hands to the main queue.
    struct XMPFillBatch {
        std::int64_t generation = 0;
        std::map<URL, XMPMetadata> metadata;
        bool final = false;
        URL folder;
        std::int64_t count = 0;  // images read (final batch)
        std::int64_t found = 0;  // images with metadata (final batch)
        double start = 0;        // when the fill was started, process uptime in seconds
    };
    using SidecarReader = std::function<std::optional<XMPMetadata>(const URL&)>;

    // What a scan job needs, copied on the main thread when the scan is requested: the job
    // reads nothing else of the model.
    struct ScanRequest {
        URL folder;
        bool includeSubfolders = false;
        GridSortOrder order;
        std::optional<double> navigationStartedAt;
        std::int64_t scanNumber = 0;
        double requestTime = 0;
        SidecarTest hasSidecar;
        // A repeat for a change to the listing on show: a listing that finds it as shown
        // publishes nothing and starts no follow-up work.
        bool changesOnly = false;
    };
    struct ScanOutcome {
        ScanTally tally;
        Listing listing;
        double listingStart = 0;
        double listingEnd = 0;
        // The folder as it was when its listing began.
        FolderStamp listedStamp;
    };
    void wire();
    void applyFiltersAsync(const std::shared_ptr<FilterPass>& pass);
    void filterOnMetadataQueue(const std::shared_ptr<FilterPass>& pass, std::vector<BrowserItem> items,
                               FilterSelection selection);
    void finishFilterPass(const std::shared_ptr<FilterPass>& pass, std::vector<BrowserItem> filtered);
    void filterRowsFinishedUpdating();

    static void runXMPFill(const std::weak_ptr<FolderManager>& model, std::shared_ptr<XMPFillCounter> counter,
                           std::int64_t generation, URL folder, std::vector<std::shared_ptr<const URL>> images,
                           double start, SidecarReader read);
    void deliverXMPFillBatch(XMPFillBatch batch);

    static void runScan(const std::weak_ptr<FolderManager>& model, ScanRequest request);
    void finishScan(const ScanRequest& request, ScanOutcome outcome);
    void publishScanFailure(const ScanRequest& request, const ScanFailure& failure);
    void finishScanFollowUps(const ScanRequest& request, const std::vector<BrowserItem>& items);
    // Ends the scan's in-flight mark; requests the repeat asked for during it.
    // A request made during a scan of `folder` because the folder changed owes another scan
    // only when it changed after `listed` was read.
    void endScan(const URL& folder, const FolderStamp& listed);
    // refreshCurrentDirectory, for a request that a scan in flight answers with `owed`.
    void requestScan(ScanRepeat owed, bool changesOnly = false);
    // Opening the folder on show again is answered by the flat listing made (or being made)
    // of it, unless the folder changed after that listing began; true when it is.
    bool reopeningIsAnswered(const URL& folder);
    // True when the flat listing on show is of `folder` as it is now, and no scan of it runs.
    bool shownListingIsCurrent(const URL& folder) const;
    // True when `listing` holds the images and folders on show, each as it was listed.
    bool showsListing(const std::vector<BrowserItem>& listing) const;
    // True while any scan but the one of `folder` is in flight.
    bool otherScansInFlight(const URL& folder);
    void showUnavailableFolder(const URL& folder);
    // Favourites.
    std::optional<MappedFolder> mappedFolderFromRecord(const ValueMap& record, bool& needsResave);
    std::optional<MappedFolder> mappedFolderFromLegacyBookmark(const Bytes& bookmark);
    void insertMappedFolderAt(const URL& url, std::optional<std::ptrdiff_t> index);
    // Catalogue.
    void buildCatalog(std::int64_t generation, std::vector<URL> roots, std::string key);
    void publishCatalog(std::int64_t generation, bool final, std::vector<ImageFile> images,
                        std::map<std::string, std::int64_t> counts);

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
    platform::Published<std::optional<ScanFailure>> scanFailure_;
    ChangeSignal objectWillChange_;

    FolderServices services_;

    // Navigation: the back list (its last element is where back goes) and the forward list.
    std::unique_ptr<NavigationHistory> history_;
    std::optional<double> navigationStartedAt_;  // absolute seconds; taken by the next scan request
    bool hasRestoredLastDirectory_ = false;
    std::optional<MovedSelection> movedSelection_;

    // Sort order.
    platform::Subscription sortCancellable_;
    GridSortOrder sortOrderSnapshot_;
    std::int64_t sortGeneration_ = 0;
    std::shared_ptr<PendingSort> pendingSort_;

    // Catalogue.
    std::vector<ImageFile> catalogAllImages_;
    CatalogFolderIndex catalogFolders_;
    bool catalogBuilding_ = false;
    bool isRebuildingCatalog_ = false;
    std::int64_t catalogGeneration_ = 0;
    Date catalogLastBuild_;  // the distant past until the first build
    std::string catalogRootsKey_;
    // Read by the build on the catalogue queue.
    std::atomic<std::int64_t> catalogGenerationShared_{0};

    // Volumes: the access references taken for favourites when their volume was mounted.
    std::unique_ptr<VolumeAccess> volumeAccess_;
    std::vector<platform::ScopedObservation> volumeObservations_;

    // Filter pass.
    std::shared_ptr<FilterState> filterState_;
    platform::Subscription filterStateCancellable_;
    platform::Subscription filterUpdatingCancellable_;
    std::shared_ptr<FilterPass> filteringTask_;
    // A pass found rows selected while they were being rebuilt; it runs again when the
    // rebuild ends.
    bool filterPassOwed_ = false;

    // Queues, all serial.
    platform::QueuePtr catalogQueue_;
    platform::QueuePtr scanQueue_;
    platform::QueuePtr metadataQueue_;
    platform::QueuePtr xmpFillQueue_;

    // Scans: at most one per folder in flight; repeats while in flight collapse into one.
    std::unique_ptr<ScanBook> scans_;
    std::unique_ptr<ActivationRescan> activationRescan_;
    // The newest scan begun: its folder and mode.
    std::optional<std::pair<URL, bool>> newestScan_;
    // The listing on show: its folder, mode and the folder's stamp from when it was listed.
    struct ShownListing {
        URL folder;
        bool includeSubfolders = false;
        FolderStamp stamp;
    };
    std::optional<ShownListing> shownListing_;

    // The watch on the open folder. A removable volume's unmount counts as a change of the
    // folder, like the other events of the watch.
    std::unique_ptr<FolderWatch> watch_;
    platform::ScopedObservation activationObservation_;

    // Background sidecar fill.
    std::shared_ptr<XMPFillCounter> xmpFill_ = std::make_shared<XMPFillCounter>();

    // What the browser shows; the sidecar watching of what it left goes.
    std::unique_ptr<ShownFolder> shownFolder_;

    std::vector<platform::Subscription> subscriptions_;
};

}  // namespace vt
