// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/UI/PBPaletteHeaderDragArea.h"

#include "Palettes/UI/PaletteWindowPlacement.h"

#include <QMouseEvent>

namespace vt {

// Turns a left-button drag on this widget into a move of its top-level window: the press stores
// the cursor's offset from the frame's corner, moves subtract it from the cursor position, and the
// release clears it and clamps the window.
PBPaletteHeaderDragArea::PBPaletteHeaderDragArea(QWidget* parent) : QWidget(parent) {}

void PBPaletteHeaderDragArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // With the frame at (100, 50), a press at (130, 60) stores (30, 10); moving the cursor to
    // (200, 90) puts the window at (170, 80).
    grab_ = event->globalPosition().toPoint() - window()->frameGeometry().topLeft();
    event->accept();
}

void PBPaletteHeaderDragArea::mouseMoveEvent(QMouseEvent* event) {
    if (!grab_) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    window()->move(event->globalPosition().toPoint() - *grab_);
    event->accept();
}

void PBPaletteHeaderDragArea::mouseReleaseEvent(QMouseEvent* event) {
    if (!grab_ || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    grab_.reset();
    clampPaletteAfterDrag(window());
    event->accept();
}

}  // namespace vt
