// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/DropZone/FolderDropOverlayLayout.h"

#include <algorithm>

namespace vt {

// Finds each square by arithmetic alone: the index gives row and column, and the scroll offset
// moves the row into viewport coordinates.
std::optional<FolderDropOverlayLayout::Zone> FolderDropOverlayLayout::zoneFor(std::size_t index,
                                                                              const BrowserItem& item) const {
    const std::filesystem::path* folder = item.folderURL();
    if (!folder) return std::nullopt;
    const std::size_t columnCount = std::size_t(std::max(columns, 1));
    const double row = double(index / columnCount);
    const double column = double(index % columnCount);
    // With spacing 10, size 100, 4 columns and no scrolling, index 5 is row 1, column 1: top 120,
    // centre (170, 170).
    const double top = spacing + (spacing + thumbnailSize) * row - scrollOffset;
    if (top + thumbnailSize < 0 || top > viewportHeight) return std::nullopt;
    return Zone{*folder, spacing + (spacing + thumbnailSize) * column + thumbnailSize / 2, top + thumbnailSize / 2,
                thumbnailSize, index};
}

std::vector<FolderDropOverlayLayout::Zone> FolderDropOverlayLayout::zones(const std::vector<BrowserItem>& items) const {
    std::vector<Zone> result;
    // The index counts files too, since they fill grid cells without getting a zone.
    for (std::size_t i = 0; i < items.size(); ++i)
        if (auto zone = zoneFor(i, items[i])) result.push_back(std::move(*zone));
    return result;
}

}  // namespace vt
