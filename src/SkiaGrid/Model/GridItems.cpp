// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/Model/GridItems.h"

#include <algorithm>
#include <bit>
#include <functional>

namespace vt {

namespace {

// Keeps an item list and finds positions in it by identifier, through a hash table with linear
// probing. assign rebuilds list and table together, and indexOf walks the same probe path from the
// same hash, so the two must not change apart. The low bits of the hash pick the first slot and
// the upper half is the tag.
std::uint64_t hashOf(std::string_view text) { return std::hash<std::string_view>()(text); }

std::uint32_t tagOf(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

}  // namespace

void GridItems::assign(GridItemList items) {
    items.erase(std::remove(items.begin(), items.end(), nullptr), items.end());
    items_ = std::move(items);
    // At least two slots per item, rounded up to a power of two so that a mask can wrap the index;
    // the spare slots end a probe. 3 items get 8 slots and mask 7.
    slots_.assign(items_.empty() ? 0 : std::bit_ceil(items_.size() * 2), Slot{});
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const std::string_view itemID = items_[i]->itemID;
        const std::uint64_t hash = hashOf(itemID);
        for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
            Slot& slot = slots_[s];
            if (slot.position == 0) {
                slot = {static_cast<std::uint32_t>(i + 1), tagOf(hash)};
                break;
            }
            if (slot.hashTag == tagOf(hash) && items_[slot.position - 1]->itemID == itemID) break;  // first wins
        }
    }
}

std::int64_t GridItems::indexOf(std::string_view itemID) const {
    // With no slots the mask would wrap to all ones and the probe would read past the table.
    if (slots_.empty()) return -1;
    const std::size_t mask = slots_.size() - 1;
    const std::uint64_t hash = hashOf(itemID);
    for (std::size_t s = hash & mask;; s = (s + 1) & mask) {
        const Slot& slot = slots_[s];
        if (slot.position == 0) return -1;
        if (slot.hashTag == tagOf(hash) && items_[slot.position - 1]->itemID == itemID)
            return static_cast<std::int64_t>(slot.position - 1);
    }
}

GridItemRef GridItems::itemWithID(std::string_view itemID) const {
    const std::int64_t index = indexOf(itemID);
    return index < 0 ? nullptr : items_[std::size_t(index)];
}

}  // namespace vt
