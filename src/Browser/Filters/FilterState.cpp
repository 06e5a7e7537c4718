// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Filters/FilterState.h"

#include "Browser/Filters/FilterOptionCounts.h"
#include "Platform/Dispatch/MainQueue.h"

namespace vt {

std::shared_ptr<FilterState> FilterState::make(platform::UserDefaults& defaults) {
    return std::make_shared<FilterState>(PrivateKey(), defaults);
}

FilterState::FilterState(PrivateKey, platform::UserDefaults& defaults)
    : isFileTypeExpanded_(defaults, isFileTypeExpandedKey, true),
      isDateCreatedExpanded_(defaults, isDateCreatedExpandedKey, true),
      isDateModifiedExpanded_(defaults, isDateModifiedExpandedKey, false),
      isOrientationExpanded_(defaults, isOrientationExpandedKey, true),
      isAspectRatioExpanded_(defaults, isAspectRatioExpandedKey, true),
      isColorModeExpanded_(defaults, isColorModeExpandedKey, true),
      isColorProfileExpanded_(defaults, isColorProfileExpandedKey, true),
      isRatingExpanded_(defaults, isRatingExpandedKey, true),
      isColorLabelExpanded_(defaults, isColorLabelExpandedKey, true) {
    auto forward = [this](const auto&) { objectWillChange_.send(); };
    subscriptions_.push_back(fileTypes_.subscribe(forward));
    subscriptions_.push_back(dateCreatedFilters_.subscribe(forward));
    subscriptions_.push_back(dateModifiedFilters_.subscribe(forward));
    subscriptions_.push_back(orientationFilters_.subscribe(forward));
    subscriptions_.push_back(aspectRatioFilters_.subscribe(forward));
    subscriptions_.push_back(colorModeFilters_.subscribe(forward));
    subscriptions_.push_back(colorProfileFilters_.subscribe(forward));
    subscriptions_.push_back(ratingFilters_.subscribe(forward));
    subscriptions_.push_back(colorLabelFilters_.subscribe(forward));
}

namespace {

template <class Row>
std::vector<Row> deselected(std::vector<Row> rows) {
    for (Row& row : rows) row.isSelected = false;
    return rows;
}

}  // namespace

void FilterState::clearAll() {
    isUpdating_ = true;
    fileTypes_.set(deselected(fileTypes_.get()));
    dateCreatedFilters_.set(deselected(dateCreatedFilters_.get()));
    dateModifiedFilters_.set(deselected(dateModifiedFilters_.get()));
    orientationFilters_.set(deselected(orientationFilters_.get()));
    aspectRatioFilters_.set(deselected(aspectRatioFilters_.get()));
    colorModeFilters_.set(deselected(colorModeFilters_.get()));
    colorProfileFilters_.set(deselected(colorProfileFilters_.get()));
    ratingFilters_.set(deselected(ratingFilters_.get()));
    colorLabelFilters_.set(deselected(colorLabelFilters_.get()));
    scheduleUpdatingReset();
}

void FilterState::updateOptions(std::vector<BrowserItem> items, bool keepSelection) {
    isUpdating_ = true;
    const std::int64_t generation = ++rebuildGeneration_;
    std::weak_ptr<FilterState> weak = weak_from_this();
    platform::DispatchQueue::global(platform::QoS::userInitiated)
        ->async([weak, items = std::move(items), keepSelection, generation] {
            if (weak.expired()) return;
            // One instant for the whole count, so every day text agrees on what today is.
            const Date now = platform::Clock::current().now();
            // Counted as they are derived, so that a large folder's facts are not all kept at once.
            FilterOptionCounts counts;
            for (const BrowserItem& item : items) counts.add(extractFilterFacts(item), now);
            platform::onMain([weak, counts = std::move(counts), keepSelection, generation] {
                auto self = weak.lock();
                // A newer rebuild was asked for meanwhile (another folder's items, or the
                // same folder's with more metadata): its rows are the ones to show.
                if (!self || generation != self->rebuildGeneration_) return;
                self->applyOptions(counts, keepSelection);
                self->scheduleUpdatingReset();
            });
        });
}

// One timer for every operation: the flag falls 0.1 s after the last rebuild or clear that
// assigned its rows, and a model that goes away leaves no work behind on the main queue.
void FilterState::scheduleUpdatingReset() {
    if (!updatingReset_) {
        std::weak_ptr<FilterState> weak = weak_from_this();
        updatingReset_ = std::make_unique<platform::DispatchTimer>(platform::DispatchQueue::main(), [weak] {
            auto self = weak.lock();
            if (!self) return;
            self->isUpdating_ = false;
            self->updatingDidEnd_.send();
        });
    }
    updatingReset_->schedule(platform::Duration(updatingResetDelaySeconds), platform::Duration(0));
}

}  // namespace vt
