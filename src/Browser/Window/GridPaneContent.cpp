// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/Window/GridPaneContent.h"

namespace vt {

// Picks what the grid pane shows from four flags, then gives the symbol, size and wording for an
// empty pane. Both functions keep no state, and the value the first returns is what the second
// takes. The order of the tests matters: an unavailable folder that still lists 5 items, all
// filtered out, gives noMatch and not disconnected.
GridPaneContent chooseGridPaneContent(bool hasCurrentDirectory, bool currentDirectoryIsAvailable,
                                      bool currentItemsEmpty, bool filteredItemsEmpty) {
    if (!hasCurrentDirectory) return GridPaneContent::noFolder;
    if (!currentDirectoryIsAvailable && currentItemsEmpty) return GridPaneContent::disconnected;
    if (filteredItemsEmpty) return currentItemsEmpty ? GridPaneContent::emptyFolder : GridPaneContent::noMatch;
    return GridPaneContent::grid;
}

EmptyStateDescription describeEmptyState(GridPaneContent content) {
    switch (content) {
    case GridPaneContent::noFolder:
        return {"folder.badge.plus", 64, "Select a folder to browse", true, nullptr};
    case GridPaneContent::disconnected:
        return {"externaldrive.badge.xmark", 48, "Disk not connected \u2014 reconnect it and the folder comes back",
                false, nullptr};
    case GridPaneContent::noMatch:
        return {"line.3.horizontal.decrease.circle", 48, "No items match the selected filters", false,
                "Clear Filters"};
    case GridPaneContent::emptyFolder:
    case GridPaneContent::grid:
        break;
    }
    // emptyFolder and grid both break out to here, so asking for the grid's description yields the
    // empty-folder text.
    return {"line.3.horizontal.decrease.circle", 48, "This folder is empty", false, nullptr};
}

}  // namespace vt
