// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/UI/SidebarSymbol.h"

#include "Browser/UI/SidebarSymbolArt.h"

#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

namespace vt {

namespace {

// Paints a sidebar symbol, chosen by name, into the centred square of a box. paintSidebarSymbol()
// first asks sidebarSymbolSVG() for artwork and renders it tinted; only when that comes back empty
// does it draw one of the shapes coded here, sized from the square's side so that they scale with
// it. The drive and badge helpers change the painter's pen and brush without putting them back,
// and rely on the save() and restore() around their calls.
QPainterPath folderShape(const QRectF& r) {
    QPainterPath path;
    const double tab = r.height() * 0.14;
    path.moveTo(r.left(), r.bottom());
    path.lineTo(r.left(), r.top());
    path.lineTo(r.left() + r.width() * 0.38, r.top());
    path.lineTo(r.left() + r.width() * 0.46, r.top() + tab);
    path.lineTo(r.right(), r.top() + tab);
    path.lineTo(r.right(), r.bottom());
    path.closeSubpath();
    return path;
}

// The filled form sets its own brush and drops the pen; the outlined form draws with whatever pen
// the caller has set.
void drawDrive(QPainter& p, const QRectF& drive, const QColor& colour, bool filled) {
    const double radius = drive.height() * 0.22;
    if (filled) {
        QPainterPath body;
        body.addRoundedRect(drive, radius, radius);
        p.fillPath(body, colour);
        p.setBrush(Qt::black);
        p.setPen(Qt::NoPen);
        // The dot contrasts with the body by its brightest channel: a body of grey 200 gets a
        // translucent black dot, one of grey 60 a translucent white one.
        QColor light = colour.value() > 128 ? QColor(0, 0, 0, 140) : QColor(255, 255, 255, 140);
        p.setBrush(light);
        const double dot = drive.height() * 0.12;
        p.drawEllipse(QPointF(drive.right() - drive.height() * 0.35, drive.center().y() + drive.height() * 0.15), dot, dot);
    } else {
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(drive, radius, radius);
        p.drawLine(QPointF(drive.left(), drive.center().y()), QPointF(drive.right(), drive.center().y()));
    }
}

// Covers what was painted before it, so callers draw the badge last.
void drawBadge(QPainter& p, QPointF centre, double radius, const QColor& colour, bool cross) {
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(centre, radius, radius);
    // The mark is about a third of the radius wide but at least 1: radius 2 gives 0.64, raised to
    // 1, and radius 5 gives 1.6.
    QPen mark(QColor(0, 0, 0, 200), std::max(1.0, radius * 0.32), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(mark);
    // The cross ends 0.45 of the radius out along both axes, about 0.64 from the centre, so the
    // mark stays inside the disc.
    const double a = radius * 0.45;
    if (cross) {
        p.drawLine(QPointF(centre.x() - a, centre.y() - a), QPointF(centre.x() + a, centre.y() + a));
        p.drawLine(QPointF(centre.x() - a, centre.y() + a), QPointF(centre.x() + a, centre.y() - a));
    } else {
        QPainterPath tick;
        tick.moveTo(centre.x() - a, centre.y());
        tick.lineTo(centre.x() - a * 0.2, centre.y() + a * 0.8);
        tick.lineTo(centre.x() + a, centre.y() - a * 0.7);
        p.drawPath(tick);
    }
}

}  // namespace

void paintSidebarSymbol(QPainter& p, const QString& name, const QRectF& box, const QColor& colour) {
    if (QByteArray svg = sidebarSymbolSVG(name); !svg.isEmpty()) {
        // HexRgb writes #rrggbb and drops the alpha, which is why the opacity is set separately
        // below.
        svg.replace("COLOR", colour.name(QColor::HexRgb).toLatin1());
        QSvgRenderer renderer(svg);
        const double s = std::min(box.width(), box.height());
        p.save();
        p.setRenderHint(QPainter::Antialiasing);
        // Multiplied, so an opacity already on the painter still counts: 0.5 there and a colour at
        // 0.6 give 0.3.
        p.setOpacity(p.opacity() * colour.alphaF());
        renderer.render(&p, QRectF(box.center().x() - s / 2, box.center().y() - s / 2, s, s));
        p.restore();
        return;
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    const double s = std::min(box.width(), box.height());
    // The largest centred square: a box 20 wide and 10 high gives a side of 10, starting 5 in from
    // the left.
    const QRectF r(box.center().x() - s / 2, box.center().y() - s / 2, s, s);
    // Never thinner than 1: a side of 10 gives 0.83, raised to 1, while a side of 24 gives 2.
    const double line = std::max(1.0, s / 12.0);
    QPen pen(colour, line, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);

    if (name == QLatin1String("folder.fill")) {
        // With a side of 10 the folder is 9.2 wide and 7 high.
        p.fillPath(folderShape(r.adjusted(s * 0.04, s * 0.16, -s * 0.04, -s * 0.14)), colour);
    } else if (name == QLatin1String("photo")) {
        const QRectF frame = r.adjusted(s * 0.06, s * 0.16, -s * 0.06, -s * 0.16);
        p.drawRoundedRect(frame, s * 0.08, s * 0.08);
        QPainterPath hills;
        // The hills' bottom corners stay one line width inside the frame, clear of its outline.
        hills.moveTo(frame.left() + line, frame.bottom() - line);
        hills.lineTo(frame.left() + frame.width() * 0.35, frame.top() + frame.height() * 0.45);
        hills.lineTo(frame.left() + frame.width() * 0.6, frame.bottom() - frame.height() * 0.3);
        hills.lineTo(frame.left() + frame.width() * 0.75, frame.top() + frame.height() * 0.55);
        hills.lineTo(frame.right() - line, frame.bottom() - line);
        hills.closeSubpath();
        p.fillPath(hills, colour);
        p.setBrush(colour);
        p.drawEllipse(QPointF(frame.right() - frame.width() * 0.22, frame.top() + frame.height() * 0.28), s * 0.06, s * 0.06);
    } else if (name == QLatin1String("externaldrive.fill")) {
        drawDrive(p, r.adjusted(0, s * 0.28, 0, -s * 0.28), colour, true);
    } else if (name == QLatin1String("externaldrive.badge.xmark")) {
        drawDrive(p, r.adjusted(line, s * 0.26, -s * 0.18, -s * 0.3), colour, false);
        // The centre lies one radius in from the right edge, so the disc touches that edge without
        // leaving the box, and it overlaps the drive's lower right corner.
        drawBadge(p, QPointF(r.right() - s * 0.2, r.bottom() - s * 0.26), s * 0.2, colour, true);
    } else if (name == QLatin1String("person.crop.circle.badge.checkmark")) {
        const QRectF circle = r.adjusted(line, line, -s * 0.2, -s * 0.2);
        p.drawEllipse(circle);
        p.setBrush(colour);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(circle.center().x(), circle.top() + circle.height() * 0.38), circle.width() * 0.16,
                      circle.width() * 0.16);
        // Qt counts angles in sixteenths of a degree, so 0 to 180 * 16 is the upper half of the
        // ellipse: the shoulders. Its flat edge lies at 0.6 + 0.25 = 0.85 of the circle's height,
        // still inside the outline.
        p.drawChord(QRectF(circle.left() + circle.width() * 0.22, circle.top() + circle.height() * 0.6,
                           circle.width() * 0.56, circle.height() * 0.5),
                    0, 180 * 16);
        drawBadge(p, QPointF(r.right() - s * 0.2, r.bottom() - s * 0.2), s * 0.2, colour, false);
    } else if (name == QLatin1String("star")) {
        QPainterPath star;
        const QPointF c = r.center();
        for (int i = 0; i < 10; ++i) {
            // Ten points, 36 degrees apart, alternate between the outer radius 0.48 and the inner
            // 0.2 of the side. The first angle is -90 degrees, which points up because y grows
            // downwards.
            const double radius = (i % 2 == 0 ? 0.48 : 0.2) * s;
            const double angle = -M_PI / 2 + i * M_PI / 5;
            const QPointF point(c.x() + radius * std::cos(angle), c.y() + radius * std::sin(angle));
            if (i == 0) star.moveTo(point);
            else star.lineTo(point);
        }
        star.closeSubpath();
        p.drawPath(star);
    } else if (name == QLatin1String("plus.circle.fill")) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(r.adjusted(s * 0.04, s * 0.04, -s * 0.04, -s * 0.04));
        // The plus is drawn over the disc, dark on a bright colour and light on a dark one, so
        // that it stands out from either.
        QColor cut = colour.value() > 128 ? QColor(30, 30, 30) : QColor(240, 240, 240);
        p.setPen(QPen(cut, line * 1.2, Qt::SolidLine, Qt::RoundCap));
        const double a = s * 0.24;
        p.drawLine(QPointF(r.center().x() - a, r.center().y()), QPointF(r.center().x() + a, r.center().y()));
        p.drawLine(QPointF(r.center().x(), r.center().y() - a), QPointF(r.center().x(), r.center().y() + a));
    } else if (name == QLatin1String("chevron.down")) {
        p.setPen(QPen(colour, line * 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // An open line, so nothing is filled. With a side of 10 it runs from (2, 3.5) down to (5,
        // 6.5) and up to (8, 3.5), measured from the square's corner.
        p.drawPolyline(QPolygonF({QPointF(r.left() + s * 0.2, r.top() + s * 0.35), QPointF(r.center().x(), r.top() + s * 0.65),
                                  QPointF(r.right() - s * 0.2, r.top() + s * 0.35)}));
    } else if (name == QLatin1String("chevron.right")) {
        p.setPen(QPen(colour, line * 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({QPointF(r.left() + s * 0.35, r.top() + s * 0.2), QPointF(r.left() + s * 0.65, r.center().y()),
                                  QPointF(r.left() + s * 0.35, r.bottom() - s * 0.2)}));
    }
    // A name that matches no branch gets here with nothing drawn. The restore undoes the pen and
    // brush changes made above and in the helpers, so the caller's next drawing is not affected.
    p.restore();
}

}  // namespace vt
