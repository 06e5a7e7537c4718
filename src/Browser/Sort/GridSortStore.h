// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Sort/GridSortOrder.h"
#include "Platform/Observable/Published.h"

namespace vt {

namespace platform {
class UserDefaults;
}

// The grid's chosen sort order, kept in the user defaults. Every assignment of `order` is
// told to its observers, an unchanged one too; an assignment that changes it writes the
// three keys. Main thread only.
class GridSortStore {
public:
    static constexpr const char* keyDefaultsKey = "grid.sort.key";
    static constexpr const char* ascendingDefaultsKey = "grid.sort.ascending";
    static constexpr const char* foldersFirstDefaultsKey = "grid.sort.foldersFirst";

    // The one store, on the standard user defaults.
    static GridSortStore& shared();
    // Reads the order from `defaults` (which must outlive the store); writes nothing.
    explicit GridSortStore(platform::UserDefaults& defaults);
    GridSortStore(const GridSortStore&) = delete;
    GridSortStore& operator=(const GridSortStore&) = delete;

    platform::Published<GridSortOrder>& order() { return order_; }
    const GridSortOrder& currentOrder() const { return order_.get(); }

    // The sort menu's key entry: the current key flips the direction; another key becomes
    // current, ascending for name and kind, descending for the others. Folders first stays.
    void select(GridSortKey key);
    // Nothing happens when the flag already has the value.
    void setAscending(bool value);
    void setFoldersFirst(bool value);
    void toggleFoldersFirst();
    // Writes the three keys now.
    void persist();

private:
    void persistIfChanged(const GridSortOrder& previous);

    platform::UserDefaults& defaults_;
    platform::Published<GridSortOrder> order_;
    GridSortOrder lastAssigned_;
    platform::Subscription persistence_;
};

}  // namespace vt
