// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/UI/ToolbarSymbol.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace vt {

namespace {

// Draws small named symbols into transparent pixmaps and bundles them as icons. Coordinates are
// fractions of s, the side of a logical square derived from the point size, so one set of numbers
// serves every size and pixel ratio. toolbarSymbolPixmap prepares the painter and its pen, then
// picks a drawing by name; the helpers for chevrons and arrow heads stroke with whatever pen is
// current, so the pen must be set before they run.
void drawChevron(QPainter& p, double s, double dx, double dy) {
    // A chevron pointing along (dx, dy), centred in the s × s square.
    const QPointF c(s / 2, s / 2);
    // With s = 20 and direction (1, 0), a is 4.4 and b is 7.2: the tip lands at (14.4, 10) and the
    // arms start at (5.6, 17.2) and (5.6, 2.8).
    const double a = s * 0.22;
    const double b = s * 0.36;
    const QPointF tip(c.x() + dx * a, c.y() + dy * a);
    const QPointF px(-dy, dx);  // perpendicular
    const QPointF base(c.x() - dx * a, c.y() - dy * a);
    QPainterPath path;
    path.moveTo(base + px * b);
    path.lineTo(tip);
    path.lineTo(base - px * b);
    p.drawPath(path);
}

// The angle is the direction the head points in, in radians, with y growing downwards. The barbs
// lie 2.5 radians (about 143°) to either side, so they trail behind the tip: at angle 0 and size
// 10 they are about 8 back and 6 up or down.
void drawArrowHead(QPainter& p, QPointF at, double angle, double size) {
    const QPointF a(at.x() + size * std::cos(angle + 2.5), at.y() + size * std::sin(angle + 2.5));
    const QPointF b(at.x() + size * std::cos(angle - 2.5), at.y() + size * std::sin(angle - 2.5));
    QPainterPath path;
    path.moveTo(a);
    path.lineTo(at);
    path.lineTo(b);
    p.drawPath(path);
}

}  // namespace

QPixmap toolbarSymbolPixmap(const QString& name, double pointSize, const QColor& color, qreal devicePixelRatio) {
    const double s = std::max(6.0, pointSize * 1.2);
    // Rounded up so that the drawing is not cut off: point size 12 gives s = 14.4 and a side of
    // 15, which is 30 pixels at ratio 2.
    const int side = int(std::ceil(s));
    QPixmap pixmap(int(std::ceil(side * devicePixelRatio)), int(std::ceil(side * devicePixelRatio)));
    // Has to precede the painter, which then works in logical units, so the drawing code below
    // needs no scaling of its own.
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new pixmap's contents are undefined until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke grows with the symbol but never gets thinner than 1.2, which applies up to s =
    // 13.2.
    const double line = std::max(1.2, s / 11.0);
    QPen pen(color, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // A stroke reaches half its width beyond its path, so an inset of one full width keeps edges
    // inside the square.
    const double m = line;  // margin

    if (name == QLatin1String("chevron.left")) {
        drawChevron(p, s, -1, 0);
    } else if (name == QLatin1String("chevron.right")) {
        drawChevron(p, s, 1, 0);
    } else if (name == QLatin1String("chevron.up")) {
        drawChevron(p, s, 0, -1);
    } else if (name == QLatin1String("chevron.down")) {
        drawChevron(p, s, 0, 1);
    } else if (name == QLatin1String("photo")) {
        const QRectF frame(m, s * 0.18, s - 2 * m, s * 0.64);
        p.drawRoundedRect(frame, s * 0.08, s * 0.08);
        QPainterPath hills;
        hills.moveTo(frame.left(), frame.bottom() - s * 0.05);
        hills.lineTo(frame.left() + frame.width() * 0.38, frame.top() + frame.height() * 0.45);
        hills.lineTo(frame.left() + frame.width() * 0.6, frame.top() + frame.height() * 0.7);
        hills.lineTo(frame.left() + frame.width() * 0.75, frame.top() + frame.height() * 0.55);
        hills.lineTo(frame.right(), frame.bottom() - s * 0.12);
        p.drawPath(hills);
        p.drawEllipse(QPointF(frame.left() + frame.width() * 0.72, frame.top() + frame.height() * 0.28), s * 0.06,
                      s * 0.06);
    } else if (name == QLatin1String("arrow.triangle.2.circlepath")) {
        const QRectF circle(s * 0.18, s * 0.18, s * 0.64, s * 0.64);
        // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three o'clock.
        // The arcs cover 20° to 160° and 200° to 340°, leaving two 40° gaps for the arrow heads.
        p.drawArc(circle, 20 * 16, 140 * 16);
        p.drawArc(circle, 200 * 16, 140 * 16);
        const double r = circle.width() / 2;
        const QPointF c = circle.center();
        // Negated because y grows downwards here, while Qt's arc angles run counter-clockwise; for
        // the same reason 340° becomes 20° below.
        const double a1 = -160.0 * M_PI / 180.0;  // end of the upper arc (160° counter-clockwise)
        const double a2 = 20.0 * M_PI / 180.0;    // end of the lower arc (340°)
        // The heads follow the direction of travel: the upper arc ends going down on the left, the
        // lower one going up on the right. The extra 0.3 radians (about 17°) brings each close to
        // the arc's tangent.
        drawArrowHead(p, QPointF(c.x() + r * std::cos(a1), c.y() + r * std::sin(a1)), M_PI / 2 + 0.3, s * 0.18);
        drawArrowHead(p, QPointF(c.x() + r * std::cos(a2), c.y() + r * std::sin(a2)), -M_PI / 2 + 0.3, s * 0.18);
    } else if (name == QLatin1String("line.3.horizontal.decrease")) {
        const double lengths[] = {0.8, 0.52, 0.24};
        for (int i = 0; i < 3; ++i) {
            // Three centred lines at 0.28, 0.50 and 0.72 of the height, each shorter than the one
            // above.
            const double y = s * (0.28 + 0.22 * i);
            const double half = s * lengths[i] / 2;
            p.drawLine(QPointF(s / 2 - half, y), QPointF(s / 2 + half, y));
        }
    } else if (name == QLatin1String("checkmark.square.fill")) {
        const QRectF box(m, m, s - 2 * m, s - 2 * m);
        p.setBrush(color);
        p.drawRoundedRect(box, s * 0.18, s * 0.18);
        // The tick is white whatever colour was asked for, since it lies on a box filled with that
        // colour.
        QPen tick(Qt::white, line * 1.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(tick);
        QPainterPath mark;
        mark.moveTo(s * 0.28, s * 0.52);
        mark.lineTo(s * 0.44, s * 0.68);
        mark.lineTo(s * 0.72, s * 0.34);
        // With the fill brush still set, drawPath would close the open tick and fill it as a
        // triangle.
        p.setBrush(Qt::NoBrush);
        p.drawPath(mark);
    } else if (name == QLatin1String("square")) {
        p.drawRoundedRect(QRectF(m, m, s - 2 * m, s - 2 * m), s * 0.18, s * 0.18);
    } else if (name == QLatin1String("folder")) {
        QPainterPath folder;
        const double top = s * 0.22, bottom = s * 0.8;
        folder.moveTo(m, bottom);
        folder.lineTo(m, top);
        folder.lineTo(s * 0.4, top);
        folder.lineTo(s * 0.48, top + s * 0.1);
        folder.lineTo(s - m, top + s * 0.1);
        folder.lineTo(s - m, bottom);
        folder.closeSubpath();
        p.drawPath(folder);
    } else {
        // The fallback for every name not matched above, so an unknown name still gives a visible
        // symbol.
        QPainterPath page;
        page.moveTo(s * 0.22, m);
        page.lineTo(s * 0.6, m);
        page.lineTo(s * 0.78, s * 0.22);
        page.lineTo(s * 0.78, s - m);
        page.lineTo(s * 0.22, s - m);
        page.closeSubpath();
        p.drawPath(page);
        p.drawLine(QPointF(s * 0.6, m), QPointF(s * 0.6, s * 0.22));
        p.drawLine(QPointF(s * 0.6, s * 0.22), QPointF(s * 0.78, s * 0.22));
    }
    return pixmap;
}

// Both pixmaps have the same logical size, one at ratio 1 and one at ratio 2, so QIcon can pick
// the sharper one on a dense screen.
QIcon toolbarSymbolIcon(const QString& name, double pointSize, const QColor& color) {
    QIcon icon;
    icon.addPixmap(toolbarSymbolPixmap(name, pointSize, color, 1.0));
    icon.addPixmap(toolbarSymbolPixmap(name, pointSize, color, 2.0));
    return icon;
}

}  // namespace vt
