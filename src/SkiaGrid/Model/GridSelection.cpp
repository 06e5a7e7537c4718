// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/Model/GridSelection.h"

#include "SkiaGrid/Model/GridItems.h"

#include <algorithm>

namespace vt {

// Holds the selection rules for clicks, select-all and list changes. The primary and the
// multi-selection are separate state: extend rebuilds only the second, so repeated calls run from
// the same anchor. prune has to follow a change of the item list, or identifiers that are gone
// stay selected.
bool GridSelection::isSelected(const std::string& itemID) const {
    return (primary_ && *primary_ == itemID) || multi_.count(itemID) != 0;
}

std::vector<std::string> GridSelection::selectedItemIDs() const {
    if (!multi_.empty()) return {multi_.begin(), multi_.end()};
    if (primary_) return {*primary_};
    return {};
}

bool GridSelection::toggle(const std::string& itemID) {
    // With primary A and no multi-selection, toggling B gives A and B. Toggling A itself leaves A
    // alone and answers true.
    if (multi_.empty() && primary_) multi_.insert(*primary_);
    if (multi_.count(itemID) != 0 && multi_.size() > 1) {
        multi_.erase(itemID);
        return false;
    }
    multi_.insert(itemID);
    primary_ = itemID;
    return true;
}

void GridSelection::extend(const GridItems& items, std::size_t index) {
    const std::int64_t primaryIndex = primary_ ? items.indexOf(*primary_) : -1;
    const std::size_t anchor = primaryIndex >= 0 ? std::size_t(primaryIndex) : index;
    multi_.clear();
    // The run goes either way: anchor 5 and index 2 select 2 to 5.
    for (std::size_t i = std::min(anchor, index); i <= std::max(anchor, index) && i < items.size(); ++i)
        multi_.insert(items[i]->itemID);
}

bool GridSelection::selectAllImages(const GridItems& items, bool& primaryMoved) {
    primaryMoved = false;
    multi_.clear();
    const PBGridItem* first = nullptr;
    for (const auto& item : items.list()) {
        if (item->isFolder) continue;
        if (!first) first = item.get();
        multi_.insert(item->itemID);
    }
    if (!first) return false;
    // multi_ now holds the identifiers of the images, so a primary missing from it is a folder or
    // not listed.
    if (!primary_ || multi_.count(*primary_) == 0) {
        primary_ = first->itemID;
        primaryMoved = true;
    }
    return true;
}

bool GridSelection::prune(const GridItems& items) {
    if (primary_ && !items.contains(*primary_)) primary_.reset();
    bool removed = false;
    for (auto it = multi_.begin(); it != multi_.end();) {
        if (items.contains(*it)) {
            ++it;
        } else {
            // erase gives the next element, so this branch must not advance the iterator again.
            it = multi_.erase(it);
            removed = true;
        }
    }
    return removed;
}

}  // namespace vt
