// SPDX-License-Identifier: GPL-3.0-or-later
// The filter pass: which items the grid shows. The source is chosen, the selected rows are
// copied and the result published on the main thread; the matching runs on the metadata
// queue. A newer pass cancels the older one, whose result is then dropped.
#include "Browser/Filters/FilterSelection.h"
#include "Browser/Filters/FilterState.h"
#include "Browser/Items/FileTypeDisplayName.h"
#include "Browser/Items/PathText.h"
#include "Browser/Model/FolderManager.h"
#include "Browser/Neighbours/ImageFactsSource.h"
#include "Platform/Dispatch/MainQueue.h"

#include <set>

namespace vt {

std::vector<BrowserItem> FolderManager::itemsToFilter() const {
    std::set<std::string> selectedTypes;
    for (const auto& row : catalogTypes_.get())
        if (row.isSelected) selectedTypes.insert(row.name);
    if (selectedTypes.empty()) return currentItems_.get();
    std::vector<BrowserItem> items;
    for (const auto& image : catalogAllImages_)
        if (selectedTypes.count(fileTypeDisplayName(pathExtension(image.url()))) != 0)
            items.push_back(BrowserItem::image(image));
    return items;
}

void FolderManager::applyFilters() {
    if (filteringTask_) filteringTask_->cancelled = true;
    auto pass = std::make_shared<FilterPass>();
    filteringTask_ = pass;
    // The pass holds the model; it starts on a later turn, so a caller that is told of a
    // change before the value is stored still has the pass see the new value.
    platform::onMain([self = shared_from_this(), pass] { self->applyFiltersAsync(pass); });
}

// A pass cancelled before it ran still runs: when it publishes without matching, the newer
// pass, queued after it, publishes later; when it matches, its result is dropped.
void FolderManager::applyFiltersAsync(const std::shared_ptr<FilterPass>& pass) {
    std::vector<BrowserItem> items = itemsToFilter();
    FilterSelection selection = FilterSelection::of(*filterState_);

    if (filterState_->isUpdating()) {
        // The rows are being rebuilt. With nothing selected the items are the answer as they
        // are; with rows selected the grid keeps what it shows until the rebuild ends, when
        // the pass runs again against the rebuilt rows.
        if (!selection.isEmpty()) {
            filterPassOwed_ = true;
            isFilteringInProgress_.setIfChanged(true);
            return;
        }
        publishFilteredItems(std::move(items));
        isFilteringInProgress_.setIfChanged(false);
        return;
    }

    isFilteringInProgress_.set(true);
    if (selection.isEmpty()) {
        publishFilteredItems(std::move(items));
        isFilteringInProgress_.set(false);
        return;
    }
    filterOnMetadataQueue(pass, std::move(items), std::move(selection));
}

void FolderManager::filterOnMetadataQueue(const std::shared_ptr<FilterPass>& pass, std::vector<BrowserItem> items,
                                          FilterSelection selection) {
    std::weak_ptr<FolderManager> weak = weak_from_this();
    metadataQueue_->async([weak, pass, items = std::move(items), selection = std::move(selection)]() mutable {
        auto filtered = filterItems(std::move(items), selection);
        platform::onMain([weak, pass, filtered = std::move(filtered)]() mutable {
            if (auto self = weak.lock()) self->finishFilterPass(pass, std::move(filtered));
        });
    });
}

void FolderManager::finishFilterPass(const std::shared_ptr<FilterPass>& pass, std::vector<BrowserItem> filtered) {
    // A newer pass exists; it publishes and settles isFilteringInProgress.
    if (pass->cancelled) return;
    publishFilteredItems(std::move(filtered));
    isFilteringInProgress_.set(false);
}

void FolderManager::filterRowsFinishedUpdating() {
    if (!filterPassOwed_) return;
    filterPassOwed_ = false;
    applyFilters();
}

std::vector<BrowserItem> FolderManager::filterItems(std::vector<BrowserItem> items, const FilterSelection& selection) {
    if (selection.isEmpty()) return items;
    const auto facts = ImageFactsSource::current();
    // "Today" is taken once per pass.
    const Date now = platform::Clock::current().now();
    std::vector<BrowserItem> kept;
    for (auto& item : items)
        if (selection.admits(item, now, *facts)) kept.push_back(std::move(item));
    return kept;
}

}  // namespace vt
