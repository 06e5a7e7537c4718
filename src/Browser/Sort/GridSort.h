// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Items/BrowserItem.h"
#include "Browser/Sort/GridSortFacts.h"
#include "Browser/Sort/GridSortOrder.h"

#include <cstddef>
#include <vector>

namespace vt {

// One item being sorted: its facts and where it stood in the input.
struct GridSortEntry {
    GridSortFacts facts;
    std::size_t position = 0;
};

// True when `a` goes before `b`: folders first (when asked), items lacking the key's value
// after the others in both directions, the key in the order's direction, the name ascending,
// the input position. A total order.
bool gridSortPrecedes(const GridSortEntry& a, const GridSortEntry& b, const GridSortOrder& order);

// The items in `order`. Facts are gathered once per item; equal items keep their input order.
// Holds no state: callable from any thread.
std::vector<BrowserItem> sortBrowserItems(std::vector<BrowserItem> items, const GridSortOrder& order);
// The same for a list of images alone.
std::vector<ImageFile> sortImageFiles(std::vector<ImageFile> images, const GridSortOrder& order);

}  // namespace vt
