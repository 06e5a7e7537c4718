// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/Input/GridXMPDrop.h"

#include "Metadata/Sidecar/SidecarDropFile.h"
#include "SkiaGrid/View/GridViewCore.h"

namespace vt {

namespace {

// The index of the file cell under the point when the delegate takes drops, else −1.
std::int64_t dropIndex(const GridViewCore& view, GridPoint location) {
    // Without a willing delegate no cell qualifies, so no ring promises a drop that would be
    // refused.
    const auto delegate = view.delegate();
    if (!delegate || !delegate->implementsDropXMPFile()) return -1;
    const std::int64_t index = view.indexAtPoint(location);
    if (index < 0 || view.items()[std::size_t(index)]->isFolder) return -1;
    return index;
}

}  // namespace

bool updateXMPDrag(GridViewCore& view, const std::vector<std::filesystem::path>& files, GridPoint location) {
    // Without a sidecar among the files the index is −1, which also removes a mark left by an
    // earlier move.
    const std::int64_t index = sidecarFileOfDrop(files) ? dropIndex(view, location) : -1;
    view.setXMPDropIndex(index);
    return index >= 0;
}

void endXMPDrag(GridViewCore& view) { view.setXMPDropIndex(-1); }

bool performXMPDrop(GridViewCore& view, const std::vector<std::filesystem::path>& files, GridPoint location) {
    const auto file = sidecarFileOfDrop(files);
    // Found again from the drop point instead of reusing the last marked cell.
    const std::int64_t index = dropIndex(view, location);
    // Cleared before the checks below, so a refused drop leaves no ring behind.
    view.setXMPDropIndex(-1);
    if (!file || index < 0) return false;
    // The delegate needs no null check: dropIndex answers −1 without one.
    view.delegate()->gridViewDropXMPFileOnItem(view, *file, view.items()[std::size_t(index)]);
    return true;
}

}  // namespace vt
