// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Window/GridSortMenuItems.h"

#include "Browser/Sort/GridSortStore.h"

namespace vt {

// Builds the sort menu from the store's current order and turns a chosen position back into a
// store change. Both directions rely on the same layout: the keys come first in allCases() order,
// at 0 to 6 for seven keys, then a separator at 7, the directions at 8 and 9, a separator at 10
// and the folders item at 11. Adding a key shifts the fixed positions, so their constants must
// move with it.
std::vector<GridSortMenuItems::Item> GridSortMenuItems::items() const {
    const GridSortOrder& order = store_.currentOrder();
    std::vector<Item> items;
    for (const GridSortKey& key : GridSortKey::allCases())
        items.push_back({Item::Kind::toggle, std::string(key.title()), order.key == key});
    items.push_back({Item::Kind::separator, {}, false});
    items.push_back({Item::Kind::toggle, "Ascending", order.ascending});
    items.push_back({Item::Kind::toggle, "Descending", !order.ascending});
    items.push_back({Item::Kind::separator, {}, false});
    items.push_back({Item::Kind::toggle, "Folders First", order.foldersFirst});
    return items;
}

void GridSortMenuItems::choose(std::size_t index, bool checked) {
    const auto& keys = GridSortKey::allCases();
    // A key's menu position is also its index in allCases().
    if (index < keys.size()) {
        store_.select(keys[index]);
        return;
    }
    // Choosing the checked direction leaves it checked and changes nothing.
    if (index == kAscendingIndex) {
        store_.setAscending(true);
    } else if (index == kDescendingIndex) {
        store_.setAscending(false);
    } else if (index == kFoldersFirstIndex) {
        // The separators' positions and those past the end match no branch and change nothing.
        store_.setFoldersFirst(checked);
    }
}

}  // namespace vt
