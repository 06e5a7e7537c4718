// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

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

    // Forgets identifiers the list no longer holds: the primary selection without notice;
    // answers whether the multi-selection lost any.
    bool prune(const GridItems& items);

private:
    std::optional<std::string> primary_;
    std::unordered_set<std::string> multi_;
};

}  // namespace vt
