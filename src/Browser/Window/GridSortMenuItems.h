// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vt {

class GridSortStore;

// The content of the "Sort By" menu: the seven sort keys, the direction pair and "Folders
// First", each checked from the sort store's current order, so the marks follow changes made
// anywhere. Choosing an item writes the whole new order once; the store writes the user
// defaults only when the order changed. Main thread only.
class GridSortMenuItems {
public:
    struct Item {
        enum class Kind { toggle, separator };
        Kind kind = Kind::toggle;
        std::string title;
        bool isChecked = false;
    };

    explicit GridSortMenuItems(GridSortStore& store) : store_(store) {}

    // The items in menu order, checked from the order of this moment.
    std::vector<Item> items() const;
    // The user chose the item at `index`; `checked` is the check state the menu asks for.
    // Key items ignore it (choosing the current key reverses the direction); "Ascending" and
    // "Descending" act as a radio pair; "Folders First" takes it.
    void choose(std::size_t index, bool checked);

    // Positions of the fixed items.
    static constexpr std::size_t kAscendingIndex = 8;
    static constexpr std::size_t kDescendingIndex = 9;
    static constexpr std::size_t kFoldersFirstIndex = 11;

private:
    GridSortStore& store_;
};

}  // namespace vt
