// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace vt {

// What the grid pane shows: one of the empty states, or the grid.
enum class GridPaneContent { noFolder, disconnected, noMatch, emptyFolder, grid };

// The first that applies: no open folder; an unavailable folder with no listing (a
// disconnected folder whose listing the offline shadow knows goes on); nothing left after
// the filters (no match when the folder has items, else empty); otherwise the grid.
GridPaneContent chooseGridPaneContent(bool hasCurrentDirectory, bool currentDirectoryIsAvailable,
                                      bool currentItemsEmpty, bool filteredItemsEmpty);

// The empty states' texts, symbol names and sizes.
struct EmptyStateDescription {
    const char* symbol;
    int symbolPointSize;
    const char* text;
    bool titleFont;         // the large title font, else the body font
    const char* buttonTitle;  // null for none
};
EmptyStateDescription describeEmptyState(GridPaneContent content);

}  // namespace vt
