// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaGrid/Layout/GridGeometry.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace vt {

class GridViewCore;

// Dropping a sidecar file onto a photo of the grid: the drag shows a copy and the amber
// ring only over a file cell, only when the host takes such drops. `files` are the local
// files of the drag, in the drag's order; the sidecar among them is sidecarFileOfDrop's.

// While the drag moves: marks the cell under `location` as the drop target and answers
// true (a copy) when a drop would land there; otherwise clears the mark.
bool updateXMPDrag(GridViewCore& view, const std::vector<std::filesystem::path>& files, GridPoint location);
// The drag left the grid or ended elsewhere.
void endXMPDrag(GridViewCore& view);
// The drop: hands the sidecar and the photo under `location` to the delegate. False when
// nothing took it.
bool performXMPDrop(GridViewCore& view, const std::vector<std::filesystem::path>& files, GridPoint location);

}  // namespace vt
