// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/UI/Settings/SettingsSymbol.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace vt::settings {

namespace {

// Each symbol is drawn in a square of side 1 with its origin at the top left.
void strokeFolder(QPainterPath& path) {
    // The tab runs along the top to x = 0.38, then slopes down to the body's top edge at y = 0.34.
    path.moveTo(0.08, 0.25);
    path.lineTo(0.38, 0.25);
    path.lineTo(0.46, 0.34);
    path.lineTo(0.92, 0.34);
    path.lineTo(0.92, 0.82);
    path.lineTo(0.08, 0.82);
    path.closeSubpath();
}

}  // namespace

// Moves and scales the painter so that the unit square lies centred in the box, then draws the
// shape for the name in fractions of that square. In a box of 40 by 20 the side is 20 and the
// square starts 10 from the left. save and restore keep the caller's pen, brush and transform
// intact.
void paintSettingsSymbol(QPainter& painter, const QRectF& box, const QString& name, const QColor& colour) {
    const double side = std::min(box.width(), box.height());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side, side);
    // The pen is scaled as well: 0.09 is 1.8 pixels wide at a side of 20.
    QPen pen(colour, 0.09);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);

    if (name == "icloud") {
        QPainterPath cloud;
        cloud.moveTo(0.28, 0.76);
        // Angles are in degrees, counter-clockwise from three o'clock, so a negative sweep runs
        // clockwise. arcTo first draws a line to the start of its arc, which joins the three
        // lobes; closing the path draws the flat base at y = 0.76.
        cloud.arcTo(QRectF(0.06, 0.40, 0.36, 0.36), 270, -180);
        cloud.arcTo(QRectF(0.26, 0.20, 0.44, 0.44), 160, -150);
        cloud.arcTo(QRectF(0.60, 0.44, 0.32, 0.32), 90, -180);
        cloud.closeSubpath();
        painter.drawPath(cloud);
    } else if (name == "folder") {
        QPainterPath folder;
        strokeFolder(folder);
        painter.drawPath(folder);
    } else if (name == "display") {
        painter.drawRoundedRect(QRectF(0.08, 0.18, 0.84, 0.52), 0.06, 0.06);
        painter.drawLine(QPointF(0.5, 0.70), QPointF(0.5, 0.84));
        painter.drawLine(QPointF(0.32, 0.86), QPointF(0.68, 0.86));
    } else if (name == "slider.horizontal.3") {
        // Knobs pair with rows by index: the first sits at x = 0.66 on the line at y = 0.25.
        const double rows[] = {0.25, 0.5, 0.75};
        const double knobs[] = {0.66, 0.34, 0.56};
        for (int i = 0; i < 3; ++i) {
            painter.drawLine(QPointF(0.1, rows[i]), QPointF(0.9, rows[i]));
            painter.setBrush(colour);
            painter.drawEllipse(QPointF(knobs[i], rows[i]), 0.08, 0.08);
            painter.setBrush(Qt::NoBrush);
        }
    } else if (name == "printer") {
        painter.drawRect(QRectF(0.28, 0.12, 0.44, 0.22));
        painter.drawRoundedRect(QRectF(0.08, 0.34, 0.84, 0.36), 0.06, 0.06);
        // Overlaps the body, which ends at y = 0.70; with no brush set, the body's lower edge
        // stays visible.
        painter.drawRect(QRectF(0.28, 0.56, 0.44, 0.30));
    } else if (name == "puzzlepiece.extension") {
        QPainterPath piece;
        piece.moveTo(0.14, 0.30);
        piece.lineTo(0.40, 0.30);
        // Sweeping 220 degrees, more than a half circle, lets the knob close in again below its
        // widest point.
        piece.arcTo(QRectF(0.38, 0.12, 0.20, 0.20), 200, -220);
        piece.lineTo(0.80, 0.30);
        piece.lineTo(0.80, 0.50);
        piece.arcTo(QRectF(0.76, 0.48, 0.18, 0.18), 110, -220);
        piece.lineTo(0.80, 0.86);
        piece.lineTo(0.14, 0.86);
        piece.closeSubpath();
        painter.drawPath(piece);
    } else if (name == "lock.fill") {
        // drawArc counts in sixteenths of a degree, unlike arcTo. The half circle ends at y =
        // 0.33, and the two lines carry it on to 0.46, just inside the body that starts at 0.44.
        painter.drawArc(QRectF(0.30, 0.10, 0.40, 0.46), 0, 180 * 16);
        painter.drawLine(QPointF(0.30, 0.33), QPointF(0.30, 0.46));
        painter.drawLine(QPointF(0.70, 0.33), QPointF(0.70, 0.46));
        // Set only after the shackle is stroked: the body is filled without an outline.
        painter.setBrush(colour);
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(0.16, 0.44, 0.68, 0.46), 0.08, 0.08);
    }
    painter.restore();
}

SymbolView::SymbolView(const QString& name, const QColor& colour, QSize size, QWidget* parent)
    : QWidget(parent), name_(name), colour_(colour) {
    setFixedSize(size);
    // Clicks go to the widget beneath, so a symbol does not block a clickable parent.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(name);
}

void SymbolView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintSettingsSymbol(painter, QRectF(rect()), name_, colour_);
}

}  // namespace vt::settings
