// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/Items/BrowserItem.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

namespace vt {

// Where the folder drop zones lie over the thumbnail grid: one square per visible folder
// tile, computed from the grid's own layout numbers (points, y growing downwards).
struct FolderDropOverlayLayout {
    double thumbnailSize = 0;   // side of one grid cell
    double spacing = 0;         // gap between cells and before the first row and column
    double scrollOffset = 0;    // how far the grid is scrolled down
    double viewportHeight = 0;  // visible height of the grid
    int columns = 1;            // below 1 counts as one column

    bool operator==(const FolderDropOverlayLayout&) const = default;

    struct Zone {
        std::filesystem::path folderURL;
        double centerX = 0;
        double centerY = 0;
        double side = 0;
        std::size_t index = 0;  // the item's position in the list
    };

    // The zone over the item at `index`: only folders get one, and only while any part of
    // their tile is in view.
    std::optional<Zone> zoneFor(std::size_t index, const BrowserItem& item) const;
    std::vector<Zone> zones(const std::vector<BrowserItem>& items) const;
};

}  // namespace vt
