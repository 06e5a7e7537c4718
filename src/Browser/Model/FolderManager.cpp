// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Model/FolderManager.h"

#include "Browser/Filters/FilterState.h"
#include "Browser/Model/Navigation/NavigationHistory.h"
#include "Browser/Model/Scanning/ScanBook.h"
#include "Browser/Model/Volumes/VolumeAccess.h"
#include "Browser/Model/Watching/ActivationRescan.h"
#include "Browser/Model/Watching/FolderWatch.h"
#include "Browser/Model/Watching/ShownFolder.h"
#include "Browser/Selection/SelectionManager.h"
#include "Browser/Sort/GridSort.h"
#include "Browser/Sort/GridSortStore.h"
#include "Browser/Sort/GridSortWarmer.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Platform/Dispatch/NoDestructor.h"
#include "Platform/Notifications/ApplicationNotifications.h"

#include <chrono>

namespace vt {

namespace {

// "Never built": far enough back that any elapsed time since it still fits a duration.
constexpr Date distantPast{std::chrono::duration_cast<Date::duration>(std::chrono::seconds(-2208988800LL))};

}  // namespace

FolderManager& FolderManager::shared() {
    static platform::detail::NoDestructor<std::shared_ptr<FolderManager>> instance(
        make(SelectionManager::shared(), GridSortStore::shared(), GridSortWarmer::shared()));
    return **instance;
}

std::shared_ptr<FolderManager> FolderManager::make(SelectionManager& selection, GridSortStore& sortStore,
                                                   GridSortWarmer& sortWarmer) {
    auto model = std::make_shared<FolderManager>(PrivateKey(), selection, sortStore, sortWarmer);
    model->wire();
    return model;
}

FolderManager::FolderManager(PrivateKey, SelectionManager& selection, GridSortStore& sortStore,
                             GridSortWarmer& sortWarmer)
    : selection_(selection),
      sortStore_(sortStore),
      sortWarmer_(sortWarmer),
      history_(std::make_unique<NavigationHistory>()),
      sortOrderSnapshot_(sortStore.currentOrder()),
      catalogLastBuild_(distantPast),
      volumeAccess_(std::make_unique<VolumeAccess>()),
      filterState_(FilterState::make(platform::UserDefaults::standard())),
      catalogQueue_(platform::DispatchQueue::serial(catalogQueueLabel, platform::QoS::background)),
      scanQueue_(platform::DispatchQueue::serial(scanQueueLabel, platform::QoS::userInitiated)),
      metadataQueue_(platform::DispatchQueue::serial(metadataQueueLabel, platform::QoS::userInitiated)),
      xmpFillQueue_(platform::DispatchQueue::serial(xmpFillQueueLabel, platform::QoS::utility)),
      scans_(std::make_unique<ScanBook>()),
      activationRescan_(std::make_unique<ActivationRescan>()),
      watch_(std::make_unique<FolderWatch>()),
      shownFolder_(std::make_unique<ShownFolder>()) {
    auto forward = [this](const auto&) { objectWillChange_.send(); };
    subscriptions_.push_back(folders_.subscribe(forward));
    subscriptions_.push_back(allImages_.subscribe(forward));
    subscriptions_.push_back(isScanning_.subscribe(forward));
    subscriptions_.push_back(scanID_.subscribe(forward));
    subscriptions_.push_back(currentDirectory_.subscribe(forward));
    subscriptions_.push_back(currentDirectoryIsAvailable_.subscribe(forward));
    subscriptions_.push_back(currentItems_.subscribe(forward));
    subscriptions_.push_back(folderToSelect_.subscribe(forward));
    subscriptions_.push_back(includeSubfolders_.subscribe(forward));
    subscriptions_.push_back(catalogTypes_.subscribe(forward));
    subscriptions_.push_back(filteredItems_.subscribe(forward));
    subscriptions_.push_back(isFilteringInProgress_.subscribe(forward));
    subscriptions_.push_back(scanTally_.subscribe(forward));
    subscriptions_.push_back(scanFailure_.subscribe(forward));
    subscriptions_.push_back(catalogTypes_.subscribe([this](const auto&) {
        if (!isRebuildingCatalog_) applyFilters();
    }));
    // Every way of moving (navigation, back and forward, a folder followed on disk or to
    // another mount) ends at the current directory.
    subscriptions_.push_back(currentDirectory_.subscribe([this](const std::optional<URL>& directory) {
        const auto change = shownFolder_->show(directory);
        if (change && services_.releaseSidecarMonitoring) services_.releaseSidecarMonitoring(change->left, change->shown);
    }));
}

// The model is never destroyed in the program; models of tests end their watch here.
FolderManager::~FolderManager() { stopMonitoringDirectory(); }

// The creation steps that need the model's own shared pointer.
void FolderManager::wire() {
    selection_.setImageSource(weak_from_this());

    // Every change of a row list is the model's change too, and decides the grid anew.
    std::weak_ptr<FolderManager> weak = weak_from_this();
    filterStateCancellable_ = filterState_->objectWillChange().subscribe([weak] {
        auto self = weak.lock();
        if (!self) return;
        self->objectWillChange_.send();
        self->applyFilters();
    });
    filterUpdatingCancellable_ = filterState_->updatingDidEnd().subscribe([weak] {
        if (auto self = weak.lock()) self->filterRowsFinishedUpdating();
    });

    // The order current at subscription triggers nothing; each later one arrives a main-queue
    // turn after the store changed.
    sortCancellable_ = sortStore_.order().subscribe([weak](const GridSortOrder& order) {
        platform::onMain([weak, order] {
            auto self = weak.lock();
            if (!self) return;
            self->sortOrderSnapshot_ = order;
            self->applyFilters();
            self->warmSortFactsIfNeeded();
        });
    });

    // The favourites first: the catalogue restore and the volume handlers work on them.
    loadMappedFolders();
    restoreCatalog();
    observeVolumeNotifications();
    observeOfflineShadow();

    auto& center = platform::NotificationCenter::defaultCenter();
    activationObservation_ = platform::ScopedObservation(
        center, center.addObserver(platform::applicationDidBecomeActiveNotification, platform::DispatchQueue::main(),
                                   [weak](const platform::Notification&) {
                                       if (auto self = weak.lock()) self->rescanOnActivation();
                                   }));
}

// --- Sort order ---

// Passes come in bursts (every sidecar batch filters again) while the queue is busy: each
// waiting list would be a whole copy of a large folder, and all but the newest are dropped
// once sorted. So one slot holds the newest, and one queued task sorts whatever it holds.
struct FolderManager::PendingSort {
    std::mutex lock;
    std::vector<BrowserItem> items;
    GridSortOrder order;
    std::int64_t generation = 0;
    bool queued = false;
};

void FolderManager::publishFilteredItems(std::vector<BrowserItem> items) {
    const GridSortOrder order = sortOrderSnapshot_;
    const std::int64_t generation = ++sortGeneration_;
    if (items.size() <= backgroundSortThreshold) {
        filteredItems_.set(sortBrowserItems(std::move(items), order));
        return;
    }
    if (!pendingSort_) pendingSort_ = std::make_shared<PendingSort>();
    {
        std::lock_guard guard(pendingSort_->lock);
        pendingSort_->items = std::move(items);
        pendingSort_->order = order;
        pendingSort_->generation = generation;
        if (std::exchange(pendingSort_->queued, true)) return;
    }
    std::weak_ptr<FolderManager> weak = weak_from_this();
    metadataQueue_->async([weak, pending = pendingSort_]() mutable {
        std::vector<BrowserItem> items;
        GridSortOrder order;
        std::int64_t generation = 0;
        {
            std::lock_guard guard(pending->lock);
            items = std::move(pending->items);
            pending->items = {};
            order = pending->order;
            generation = pending->generation;
            pending->queued = false;
        }
        auto sorted = sortBrowserItems(std::move(items), order);
        platform::onMain([weak, sorted = std::move(sorted), generation]() mutable {
            auto self = weak.lock();
            if (!self || self->sortGeneration_ != generation) return;  // overtaken or gone
            self->filteredItems_.set(std::move(sorted));
        });
    });
}

void FolderManager::warmSortFactsIfNeeded() {
    if (!sortOrderSnapshot_.key.needsImageMetadata()) return;
    std::weak_ptr<FolderManager> weak = weak_from_this();
    sortWarmer_.warmShared(sharedImageURLs(itemsToFilter()), [weak] {
        if (auto self = weak.lock()) self->applyFilters();
    });
}

void FolderManager::warmSortFacts(const std::vector<BrowserItem>& items) {
    auto urls = sharedImageURLs(items);
    if (urls.empty()) return;
    std::weak_ptr<FolderManager> weak = weak_from_this();
    sortWarmer_.warmShared(std::move(urls), [weak] {
        auto self = weak.lock();
        if (self && self->sortOrderSnapshot_.key.needsImageMetadata()) self->applyFilters();
    });
}

}  // namespace vt
