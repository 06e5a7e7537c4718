// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Sidebar/FavoriteOrder.h"

#include "Browser/Model/FolderManager.h"

#include <iterator>

namespace vt {

std::vector<MappedFolder> FavoriteOrder::moved(std::vector<MappedFolder> list, std::size_t from, std::size_t to) {
    if (from >= list.size() || to >= list.size() || from == to) return list;
    // The insertion offset counts positions before the move: to + 1 going down, to going up.
    MappedFolder item = std::move(list[from]);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(from));
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(to), std::move(item));
    return list;
}

void FavoriteOrder::moveFavorite(FolderManager& folderManager, std::size_t from, std::size_t to) {
    const std::size_t count = folderManager.folders().get().size();
    if (from >= count || to >= count) return;
    folderManager.folders().set(moved(folderManager.folders().get(), from, to));
    folderManager.saveMappedFolders();
}

}  // namespace vt
