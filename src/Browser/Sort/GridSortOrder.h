// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Sort/GridSortKey.h"

namespace vt {

// The grid's sort order. A default-made order is the default: name, ascending, folders first.
struct GridSortOrder {
    GridSortKey key = GridSortKey::name;
    bool ascending = true;     // smaller values first
    bool foldersFirst = true;  // every folder before every image

    static constexpr GridSortOrder defaultOrder() { return {}; }
    bool operator==(const GridSortOrder&) const = default;
};

}  // namespace vt
