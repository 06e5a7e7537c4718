// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace vt {

class GridItems;

// The grid's primary selection (the focused item) and its multi-selection, by identifier.
// An item counts as selected when it is either.
class GridSelection {
public:
    const std::optional<std::string>& primary() const { return primary_; }
    void setPrimary(std::optional<std::string> itemID) { primary_ = std::move(itemID); }

    const std::unordered_set<std::string>& multi() const { return multi_; }
    std::unordered_set<std::string>& multi() { return multi_; }

    bool isSelected(const std::string& itemID) const;
    // The multi-selection when it is not empty (in no defined order), else the primary
    // selection alone, else nothing.
    std::vector<std::string> selectedItemIDs() const;

    // Command-click on a listed item. An empty multi-selection first takes the primary
    // selection in; a member leaves unless it is the only one, so a toggle never empties the
    // multi-selection. Answers whether the item was added: it is then the primary selection.
    bool toggle(const std::string& itemID);
    // Shift-click on the item at `index`: the multi-selection becomes the run from the
    // primary selection (or the clicked item when the primary is not listed) to the item,
    // both included. The primary selection stays.
    void extend(const GridItems& items, std::size_t index);
    // The multi-selection becomes every image (folders never join it). Without images it is
    // emptied and false is answered. With images, a primary selection outside them moves to
    // the first image, and `primaryMoved` tells so.
    bool selectAllImages(const GridItems& items, bool& primaryMoved);

    // Forgets identifiers the list no longer holds: the primary selection without notice;
    // answers whether the multi-selection lost any.
    bool prune(const GridItems& items);

private:
    std::optional<std::string> primary_;
    std::unordered_set<std::string> multi_;
};

}  // namespace vt
