// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaGrid/UI/GridCellPainter.h"
#include "SkiaGrid/View/GridFrame.h"

#include <QRectF>

class QPainter;

namespace vt {

// Paints a whole grid frame in the view's points: the dark background, the gridlines, every
// cell (a fading cell through a layer of its own, so its parts fade as one picture), then
// the cells fading out after a change of the list.
class GridFramePainter {
public:
    // `dirty`, when not empty: the part of the view to paint, in points. Cells wholly outside
    // it are skipped, and the kept pictures of the cells skipped stay as drawn in the last
    // whole frame (a strip under the scrollbar is repainted at every step of its thumb).
    void paint(QPainter& painter, const GridFrame& frame, double devicePixelRatio, const QRectF& dirty = {}) const;

    const GridCellPainter& cellPainter() const { return cells_; }
    const GridPictureCache& pictures() const { return pictures_; }

private:
    GridCellPainter cells_;
    // Kept from frame to frame: the thumbnails as filtered for the last frames.
    mutable GridPictureCache pictures_;
};

// The gridlines of one layout: one device pixel wide, along the middle of the gutters.
void paintGridLattice(QPainter& painter, const GridLatticeFrame& lattice, const GridFrame& frame);

}  // namespace vt
