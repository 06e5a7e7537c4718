// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/UI/PBPaletteResizeGrip.h"

#include "Palettes/Kit/PaletteChromeMetrics.h"
#include "Palettes/UI/PaletteColors.h"
#include "Palettes/UI/PaletteScreenSpace.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace vt {

// Resizes the enclosing window from a small square widget. The press records an anchor from the
// window's frame and the cursor; moves with the left button held derive a new frame from that
// anchor, the allowed axes, the minimum size and the screen's visible area. Press and move both
// convert through PaletteScreenSpace, so anchor and cursor share one coordinate system.
PBPaletteResizeGrip::PBPaletteResizeGrip(PBPaletteResize axes, QWidget* parent) : QWidget(parent), axes_(axes) {
    const int side = int(chromeMetrics::gripSize);
    setFixedSize(side, side);
    if (axes_ == PBPaletteResize::horizontal)
        setCursor(Qt::SizeHorCursor);
    else if (axes_ == PBPaletteResize::vertical)
        setCursor(Qt::SizeVerCursor);
    else
        setCursor(Qt::CrossCursor);
}

void PBPaletteResizeGrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    QWidget* w = window();
    // A grip without a parent is its own window() and would otherwise resize itself.
    if (!w || w == this) return;
    const PaletteScreenSpace space;
    anchor_ = paletteGripAnchor(space.frame(w), space.toPlacement(event->globalPosition()));
}

void PBPaletteResizeGrip::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    QWidget* w = window();
    if (!w || w == this || !(event->buttons() & Qt::LeftButton)) return;
    const PaletteScreenSpace space;
    const platform::Rect frame = space.frame(w);
    const QSize minimum = w->minimumSize();
    const auto resized = paletteGripResizedFrame(anchor_, axes_, frame, space.toPlacement(event->globalPosition()),
                                                 {double(minimum.width()), double(minimum.height())},
                                                 space.visibleFrame(w->screen()));
    if (resized) space.setFrame(w, *resized);
}

void PBPaletteResizeGrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor stroke = paletteColors::label();
    stroke.setAlphaF(0.45f);
    painter.setPen(QPen(stroke, 1));
    // Diagonals in the bottom-right corner, 3.5 points apart.
    const double w = width(), h = height();
    QPainterPath path;
    // Each line joins the right and bottom edges of an area inset by 3. With a side of 16, d takes
    // 4, 7.5 and 11, and the longest line runs from (13, 5) to (5, 13).
    for (double d = 4; d <= w - 3; d += 3.5) {
        path.moveTo(w - 3, h - d);
        path.lineTo(w - d, h - 3);
    }
    painter.drawPath(path);
}

}  // namespace vt
