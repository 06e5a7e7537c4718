// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaGrid/Layout/GridLayout.h"
#include "SkiaGrid/Model/PBGridItem.h"

#include <optional>
#include <string>

namespace vt {

class GridViewCore;
class GridSelection;

// What the grid tells accessibility clients (screen readers) about itself and its cells.
// The texts are not localised.
namespace gridaccessibility {
inline constexpr const char* kGridLabel = "Thumbnails";
inline constexpr const char* kOpenAction = "Open";
}  // namespace gridaccessibility

// The items that get accessibility cells: those of the rows drawn when nothing animates.
IndexRange axVisibleRange(const GridViewCore& view);
// "Folder <name>" for a folder, the name of a file; empty for none.
std::string axLabelForItem(const PBGridItem* item);
// The facts a cell shows, joined by ", ": for a folder its count and "shared"; for a file
// its type, stars, edits and badges. None when there is nothing to say.
std::optional<std::string> axValueForItem(const PBGridItem* item);
// With a multi-selection, membership of it; else whether it is the primary selection.
bool axIsSelected(const GridSelection& selection, const PBGridItem* item);

}  // namespace vt
