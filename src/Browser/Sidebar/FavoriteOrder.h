// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Items/MappedFolder.h"

#include <cstddef>
#include <vector>

namespace vt {

class FolderManager;

// Reordering favourites by dropping one row onto another: a row dragged downward lands after
// the target, one dragged upward before it.
struct FavoriteOrder {
    // `list` with the element at `from` moved; unchanged when either position is outside it.
    static std::vector<MappedFolder> moved(std::vector<MappedFolder> list, std::size_t from, std::size_t to);
    // Publishes the moved list and saves it at once; nothing when a position is outside the list.
    static void moveFavorite(FolderManager& folderManager, std::size_t from, std::size_t to);
};

}  // namespace vt
