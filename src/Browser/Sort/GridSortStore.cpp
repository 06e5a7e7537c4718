// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Sort/GridSortStore.h"

#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Dispatch/NoDestructor.h"

#include <string>

namespace vt {

namespace {

// Holds the grid's sort order and keeps the user defaults in step with it. The order is read once
// at construction; after that each setter changes a copy of the current order and assigns it, and
// the store's own subscription writes the three values when the assignment made a difference. Code
// that assigns through order() takes the same path, so it needs no call to persist.
GridSortOrder readOrder(const platform::UserDefaults& defaults) {
    GridSortOrder order;
    // A missing or unknown key text falls back to name without affecting the two flags, each of
    // which falls back to true by itself.
    if (const auto text = defaults.string(GridSortStore::keyDefaultsKey))
        order.key = GridSortKey::fromRawValue(*text).value_or(GridSortKey::name);
    order.ascending = defaults.optionalBool(GridSortStore::ascendingDefaultsKey).value_or(true);
    order.foldersFirst = defaults.optionalBool(GridSortStore::foldersFirstDefaultsKey).value_or(true);
    return order;
}

}  // namespace

GridSortStore& GridSortStore::shared() {
    static platform::detail::NoDestructor<GridSortStore> instance(platform::UserDefaults::standard());
    return instance.get();
}

GridSortStore::GridSortStore(platform::UserDefaults& defaults)
    : defaults_(defaults), order_(readOrder(defaults)), lastAssigned_(order_.get()) {
    // The first subscriber: whoever assigns, the write follows the assignment.
    persistence_ = order_.subscribe([this](const GridSortOrder& now) {
        // The old value is copied before lastAssigned_ is overwritten; otherwise persistIfChanged
        // would compare the new order with itself and write nothing.
        const GridSortOrder previous = lastAssigned_;
        lastAssigned_ = now;
        persistIfChanged(previous);
    });
}

void GridSortStore::select(GridSortKey key) {
    GridSortOrder next = order_.get();
    if (next.key == key) {
        next.ascending = !next.ascending;
    } else {
        next.key = key;
        // From name ascending, picking rating gives rating descending; picking rating again flips
        // it to ascending.
        next.ascending = key == GridSortKey::name || key == GridSortKey::fileType;
    }
    order_.set(next);
}

void GridSortStore::setAscending(bool value) {
    if (order_->ascending == value) return;
    GridSortOrder next = order_.get();
    next.ascending = value;
    order_.set(next);
}

void GridSortStore::setFoldersFirst(bool value) {
    if (order_->foldersFirst == value) return;
    GridSortOrder next = order_.get();
    next.foldersFirst = value;
    order_.set(next);
}

void GridSortStore::toggleFoldersFirst() {
    GridSortOrder next = order_.get();
    next.foldersFirst = !next.foldersFirst;
    order_.set(next);
}

void GridSortStore::persist() {
    const GridSortOrder& order = order_.get();
    defaults_.set(keyDefaultsKey, std::string(order.key.rawValue()));
    defaults_.set(ascendingDefaultsKey, order.ascending);
    defaults_.set(foldersFirstDefaultsKey, order.foldersFirst);
}

void GridSortStore::persistIfChanged(const GridSortOrder& previous) {
    if (order_.get() != previous) persist();
}

}  // namespace vt
