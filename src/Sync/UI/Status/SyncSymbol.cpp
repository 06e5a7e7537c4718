// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/UI/Status/SyncSymbol.h"

#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QWidget>

#include <map>

namespace vt {

namespace {

// Draws the sync symbols from vector shapes and turns tints into colours. A name stands for a base
// outline and a mark laid over it; syncSymbolPixmap() looks the pair up, draws the base and lets
// drawMark() add the rest. The shapes are written in a box of 24 units, which the painter's scale
// fits to the size asked for, so one set of coordinates serves every size.
enum class Base { cloud, circle, none };
enum class Mark { none, arrowUp, arrowDown, exclamation, slash, check, pause, branch, lock, folder, minus };

struct Drawing {
    Base base;
    Mark mark;
};

// Built on the first call and shared from then on, so the iterators that syncSymbolPixmap()
// compares belong to one map. A name without an entry here is drawn as the plain cloud.
const std::map<QString, Drawing>& symbolTable() {
    static const std::map<QString, Drawing> table = {
        {"icloud", {Base::cloud, Mark::none}},
        {"icloud.and.arrow.up", {Base::cloud, Mark::arrowUp}},
        {"exclamationmark.icloud", {Base::cloud, Mark::exclamation}},
        {"icloud.slash", {Base::cloud, Mark::slash}},
        {"checkmark.icloud", {Base::cloud, Mark::check}},
        {"pause.circle", {Base::circle, Mark::pause}},
        {"arrow.down.circle", {Base::circle, Mark::arrowDown}},
        {"arrow.triangle.branch", {Base::none, Mark::branch}},
        {"lock", {Base::none, Mark::lock}},
        {"folder", {Base::none, Mark::folder}},
        {"minus.circle", {Base::circle, Mark::minus}},
    };
    return table;
}

// A cloud in a 24-unit box: three bumps on a flat base.
QPainterPath cloudPath() {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);  // so that simplifying unites the overlapping shapes
    path.addEllipse(QRectF(2.5, 9.5, 9, 9));
    path.addEllipse(QRectF(6.5, 4.5, 11, 11));
    path.addEllipse(QRectF(12.5, 8.5, 9, 10));
    // Closes the gap under the bumps. Its lower edge, 12 + 6.5 = 18.5, meets the lowest points of
    // the outer two (9.5 + 9 and 8.5 + 10), which makes the base flat.
    path.addRect(QRectF(7, 12, 10, 6.5));
    // The cloud is stroked and not filled, so without this the edges inside the overlaps would
    // show as lines.
    return path.simplified();
}

// Sets its own pen and brush, whatever the base was drawn with. The stroke scales with the shape:
// 1.8 units come to 1.2 pixels in a 16-pixel symbol.
void drawMark(QPainter& p, Mark mark, const QColor& color) {
    QPen pen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (mark) {
    case Mark::none: break;
    case Mark::arrowUp:
        p.drawLine(QPointF(12, 16), QPointF(12, 9.5));
        p.drawPolyline(QPolygonF({QPointF(9.3, 12), QPointF(12, 9.3), QPointF(14.7, 12)}));
        break;
    case Mark::arrowDown:
        p.drawLine(QPointF(12, 7.5), QPointF(12, 16));
        p.drawPolyline(QPolygonF({QPointF(8.5, 12.5), QPointF(12, 16), QPointF(15.5, 12.5)}));
        break;
    case Mark::exclamation:
        p.drawLine(QPointF(12, 9.5), QPointF(12, 13.5));
        // The pen's round cap turns the point into a dot as wide as the stroke.
        p.drawPoint(QPointF(12, 16));
        break;
    case Mark::slash: p.drawLine(QPointF(4, 4), QPointF(20, 20)); break;
    case Mark::check: p.drawPolyline(QPolygonF({QPointF(9, 13), QPointF(11.3, 15.3), QPointF(15.5, 10.5)})); break;
    case Mark::pause:
        p.drawLine(QPointF(10, 8.5), QPointF(10, 15.5));
        p.drawLine(QPointF(14, 8.5), QPointF(14, 15.5));
        break;
    case Mark::minus: p.drawLine(QPointF(8, 12), QPointF(16, 12)); break;
    case Mark::branch:
        p.drawLine(QPointF(12, 21), QPointF(12, 12));
        p.drawPolyline(QPolygonF({QPointF(5, 4), QPointF(12, 12), QPointF(19, 4)}));
        // The arrowhead sits on the right arm only, with its corner on that arm's end at (19, 4).
        p.drawPolyline(QPolygonF({QPointF(15.5, 4), QPointF(19, 4), QPointF(19, 7.5)}));
        break;
    case Mark::lock:
        // Qt counts arc angles in sixteenths of a degree, so 180 * 16 is the upper half turn. It
        // ends at y = 3.5 + 5 = 8.5, where the two lines take over and run down to the body at 11.
        p.drawArc(QRectF(8, 3.5, 8, 10), 0, 180 * 16);
        p.drawLine(QPointF(8, 8.5), QPointF(8, 11));
        p.drawLine(QPointF(16, 8.5), QPointF(16, 11));
        p.setBrush(color);
        p.drawRoundedRect(QRectF(5.5, 11, 13, 9.5), 2, 2);
        break;
    case Mark::folder: {
        QPainterPath path;
        path.moveTo(3, 6.5);
        path.lineTo(9.5, 6.5);
        path.lineTo(11.5, 8.5);
        path.lineTo(21, 8.5);
        path.lineTo(21, 19);
        path.lineTo(3, 19);
        path.closeSubpath();
        p.drawPath(path);
        break;
    }
    }
}

}  // namespace

QPixmap syncSymbolPixmap(const QString& name, int size, const QColor& color, qreal devicePixelRatio) {
    // The pixmap is sized in device pixels, while the painter works in logical ones: size 16 at
    // ratio 2 gives 32 by 32 pixels still addressed as 16 by 16. The scale below therefore uses
    // size alone.
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    // A new QPixmap has undefined content, so it is cleared before anything is drawn.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 24.0, size / 24.0);

    const auto found = symbolTable().find(name);
    const Drawing drawing = found != symbolTable().end() ? found->second : Drawing{Base::cloud, Mark::none};
    p.setPen(QPen(color, 1.8));
    p.setBrush(Qt::NoBrush);
    if (drawing.base == Base::cloud) p.drawPath(cloudPath());
    if (drawing.base == Base::circle) p.drawEllipse(QRectF(3, 3, 18, 18));
    drawMark(p, drawing.mark, color);
    return pixmap;
}

// Primary, secondary and accent follow the palette, the default one when widget is null. Orange
// and green are fixed colours, the same under any palette.
QColor syncTintColor(SyncTint tint, const QWidget* widget) {
    const QPalette palette = widget ? widget->palette() : QPalette();
    switch (tint) {
    case SyncTint::primary: return palette.color(QPalette::WindowText);
    case SyncTint::secondary: return palette.color(QPalette::PlaceholderText);
    case SyncTint::accent: return palette.color(QPalette::Highlight);
    case SyncTint::orange: return QColor(0xFF, 0x95, 0x00);
    case SyncTint::green: return QColor(0x34, 0xC7, 0x59);
    }
    // Answers for a value that none of the cases names, with the colour of primary.
    return palette.color(QPalette::WindowText);
}

}  // namespace vt
