// SPDX-License-Identifier: GPL-3.0-or-later
#include "Viewer/UI/FullscreenZoomCursors.h"

#include <QPainter>
#include <QPixmap>

namespace vt {

namespace {

// Paints the two magnifier cursors in code and hands out the one asked for. Each shape is drawn
// twice, wide and dark, then narrow and white; both get the horizontal bar, and only zoom-in gets
// the vertical one that makes a plus.
QCursor drawCursor(bool zoomOut) {
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // A dark outline under a white stroke keeps the glass visible on light and dark photos.
    for (const auto& [colour, width] : {std::pair{QColor(0, 0, 0, 200), 4.0}, std::pair{QColor(Qt::white), 2.0}}) {
        painter.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(QPointF(9.5, 9.5), 6.5, 6.5);
        painter.drawLine(QPointF(14.5, 14.5), QPointF(21, 21));
        painter.drawLine(QPointF(6.5, 9.5), QPointF(12.5, 9.5));
        if (!zoomOut) painter.drawLine(QPointF(9.5, 6.5), QPointF(9.5, 12.5));
    }
    painter.end();
    // The hot spot sits at the middle of the lens, not at the pixmap's corner.
    return QCursor(pixmap, 9, 9);
}

}  // namespace

QCursor fullscreenZoomCursor(bool zoomOut) {
    // Drawn on the first call, not at program start, because a QPixmap needs a running
    // QGuiApplication.
    static const QCursor zoomIn = drawCursor(false);
    static const QCursor out = drawCursor(true);
    return zoomOut ? out : zoomIn;
}

}  // namespace vt
