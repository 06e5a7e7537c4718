// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaGrid/Model/PBGridItem.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vt {

// The grid's item list and the position of every identifier in it. A null entry of a
// given list is dropped; an identifier listed twice keeps its first position.
class GridItems {
public:
    void assign(GridItemList items);

    const GridItemList& list() const { return items_; }
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const GridItemRef& operator[](std::size_t index) const { return items_[index]; }

    // The position of the identifier, or -1.
    std::int64_t indexOf(std::string_view itemID) const;
    bool contains(std::string_view itemID) const { return indexOf(itemID) >= 0; }
    // The item listed under the identifier, or null.
    GridItemRef itemWithID(std::string_view itemID) const;

private:
    // An open-addressing table of item positions: a folder of 100k photos is indexed on
    // every rescan, and a node per entry would cost more than the hashing.
    struct Slot {
        // Position + 1; 0 for an empty slot.
        std::uint32_t position = 0;
        // The upper half of the identifier's hash, so most mismatches need no text compare.
        std::uint32_t hashTag = 0;
    };

    GridItemList items_;
    std::vector<Slot> slots_;
};

}  // namespace vt
