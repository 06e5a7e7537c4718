// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/UI/EmptyStateSymbol.h"

#include "Browser/UI/EmptyStateView.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace vt {

namespace {

// Paints the line symbols of the empty state with strokes scaled from the point size. paintEvent
// sets up the pen, picks the drawing by name and draws the outline first, then any badge over it.
// Both badge helpers use the pen already set, fill their disc with the window colour to hide the
// outline beneath, and leave the brush empty. A name other than the two tested for gets a circle
// with three lines.
void drawPlusBadge(QPainter& p, QPointF centre, double radius, const QColor& background) {
    p.setBrush(background);
    p.drawEllipse(centre, radius, radius);
    p.setBrush(Qt::NoBrush);
    const double arm = radius * 0.5;
    p.drawLine(QPointF(centre.x() - arm, centre.y()), QPointF(centre.x() + arm, centre.y()));
    p.drawLine(QPointF(centre.x(), centre.y() - arm), QPointF(centre.x(), centre.y() + arm));
}

// Each arm goes 0.4 of the radius along both axes, so its tip lies about 0.57 of the radius from
// the centre, close to the 0.5 of the plus badge.
void drawCrossBadge(QPainter& p, QPointF centre, double radius, const QColor& background) {
    p.setBrush(background);
    p.drawEllipse(centre, radius, radius);
    p.setBrush(Qt::NoBrush);
    const double arm = radius * 0.4;
    p.drawLine(QPointF(centre.x() - arm, centre.y() - arm), QPointF(centre.x() + arm, centre.y() + arm));
    p.drawLine(QPointF(centre.x() - arm, centre.y() + arm), QPointF(centre.x() + arm, centre.y() - arm));
}

}  // namespace

EmptyStateSymbol::EmptyStateSymbol(QString name, int pointSize, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), pointSize_(pointSize) {
    setFixedSize(sizeHint());
    setAttribute(Qt::WA_TranslucentBackground);
}

// The extra quarter of width leaves room for the folder's badge beyond the outline: a size of 44
// gives 55 by 44.
QSize EmptyStateSymbol::sizeHint() const { return {pointSize_ + pointSize_ / 4, pointSize_}; }

void EmptyStateSymbol::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = pointSize_;
    // Strokes scale with the symbol but do not drop below 1.5: a size of 44 gives 2, and sizes
    // under 33 use the minimum.
    const double line = std::max(1.5, s / 22.0);
    // Read at paint time: the palette may change after the symbol was made.
    const QColor color = EmptyStateView::secondaryColor(palette());
    QPen pen(color, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    const QColor background = palette().color(QPalette::Window);
    // Centres a square of side s in the wider widget and insets it by one stroke: at 44, x0 is 5.5
    // + 2 = 7.5 and w is 40.
    const double x0 = (width() - s) / 2.0 + line;
    const double w = s - 2 * line;

    if (name_ == QLatin1String("folder.badge.plus")) {
        const double top = s * 0.18;
        const double bottom = s * 0.86;
        QPainterPath folder;
        // Starts at the bottom left and goes clockwise round the tab; closeSubpath adds the bottom
        // edge.
        folder.moveTo(x0, bottom);
        folder.lineTo(x0, top + s * 0.04);
        folder.quadTo(x0, top, x0 + s * 0.05, top);
        folder.lineTo(x0 + w * 0.34, top);
        folder.lineTo(x0 + w * 0.42, top + s * 0.1);
        folder.lineTo(x0 + w - s * 0.04, top + s * 0.1);
        folder.quadTo(x0 + w, top + s * 0.1, x0 + w, top + s * 0.15);
        folder.lineTo(x0 + w, bottom);
        folder.closeSubpath();
        p.drawPath(folder);
        p.drawLine(QPointF(x0, top + s * 0.22), QPointF(x0 + w, top + s * 0.22));
        drawPlusBadge(p, QPointF(x0 + w - s * 0.06, bottom - s * 0.06), s * 0.2, background);
    } else if (name_ == QLatin1String("externaldrive.badge.xmark")) {
        const QRectF drive(x0, s * 0.3, w, s * 0.44);
        p.drawRoundedRect(drive, s * 0.08, s * 0.08);
        p.drawLine(QPointF(drive.left(), drive.center().y() - s * 0.02),
                   QPointF(drive.right(), drive.center().y() - s * 0.02));
        p.setBrush(color);
        p.drawEllipse(QPointF(drive.left() + s * 0.12, drive.bottom() - s * 0.1), line, line);
        p.setBrush(Qt::NoBrush);
        drawCrossBadge(p, QPointF(drive.right() - s * 0.04, drive.bottom() + s * 0.02), s * 0.2, background);
    } else {
        const QPointF centre(width() / 2.0, s / 2.0);
        const double radius = s / 2.0 - line;
        p.drawEllipse(centre, radius, radius);
        const double lengths[] = {0.56, 0.38, 0.2};
        // The lines sit 0.16 of the size apart and shorten downwards: at 44 the radius is 20 and
        // the half lengths are 11.2, 7.6 and 4.
        for (int i = 0; i < 3; ++i) {
            const double y = centre.y() + (i - 1) * s * 0.16;
            const double half = radius * lengths[i];
            p.drawLine(QPointF(centre.x() - half, y), QPointF(centre.x() + half, y));
        }
    }
}

}  // namespace vt
