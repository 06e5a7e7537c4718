// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/UI/ZUVEPaletteDragSurface.h"

#include <QMouseEvent>

namespace vt {

ZUVEPaletteDragSurface::ZUVEPaletteDragSurface(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_NoSystemBackground);
}

void ZUVEPaletteDragSurface::mousePressEvent(QMouseEvent* event) {
    event->accept();  // never passes on to the palette, so a press never moves it
    if (!enabled) return;
    const QPointF at = event->position();
    if (event->button() == Qt::RightButton) {
        if (onRightClick)
            onRightClick(at);
        else
            event->ignore();
        return;
    }
    if (event->button() != Qt::LeftButton) return;
    tracking_ = true;
    if (onDown) onDown(at);
}

void ZUVEPaletteDragSurface::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
    if (!enabled || event->button() != Qt::LeftButton) return;
    if (!onDoubleClick) {
        mousePressEvent(event);
        return;
    }
    tracking_ = false;
    onDoubleClick(event->position());
}

void ZUVEPaletteDragSurface::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (!tracking_ || !(event->buttons() & Qt::LeftButton)) return;
    if (onDrag) onDrag(event->position());
}

void ZUVEPaletteDragSurface::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (!tracking_ || event->button() != Qt::LeftButton) return;
    tracking_ = false;
    if (onUp) onUp(event->position());
}

}  // namespace vt
