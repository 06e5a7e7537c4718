// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/UI/PaletteSymbols.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <functional>
#include <map>

namespace vt {
namespace {

// Each symbol draws into a 24 × 24 box; the painter is scaled to the requested size.
using Draw = std::function<void(QPainter&, const QPen&, const QColor&)>;

// Built on the first call and then shared by all lookups. Names match exactly, including case.
// Each entry sets the pen it needs itself, because the painter arrives with its default pen and
// brush.
const std::map<QString, Draw>& symbols() {
    static const std::map<QString, Draw> table{
        {QStringLiteral("hand.raised"),
         [](QPainter& p, const QPen& pen, const QColor&) {
             p.setPen(pen);
             p.setBrush(Qt::NoBrush);
             QPainterPath hand;
             // Four fingers, a thumb and the palm as one outline.
             hand.moveTo(7, 13);
             hand.lineTo(7, 6);
             // The box spans x 7 to 10 around the centre (8.5, 6). Qt counts angles
             // counter-clockwise, so starting at 180 and sweeping −180 goes from the left point
             // (7, 6) over the top to (10, 6). The start equals the current point, which avoids a
             // stray joining line. The other fingertips repeat this with their own offsets.
             hand.arcTo(7, 4.5, 3, 3, 180, -180);
             hand.lineTo(10, 11);
             hand.lineTo(10, 4);
             hand.arcTo(10, 2.5, 3, 3, 180, -180);
             hand.lineTo(13, 11);
             hand.lineTo(13, 5);
             hand.arcTo(13, 3.5, 3, 3, 180, -180);
             hand.lineTo(16, 11.5);
             hand.lineTo(16, 8);
             hand.arcTo(16, 6.5, 3, 3, 180, -180);
             hand.lineTo(19, 15);
             // The two curves round the palm from the little finger's side to the lower left; the
             // line and curve after them form the thumb.
             hand.cubicTo(19, 19.5, 16.5, 22, 12.5, 22);
             hand.cubicTo(9.5, 22, 8, 20.5, 6.5, 18.5);
             hand.lineTo(3.5, 14.5);
             hand.cubicTo(2.8, 13.5, 3.6, 12.2, 4.8, 12.6);
             // Joins the thumb at (4.8, 12.6) back to the start at (7, 13).
             hand.closeSubpath();
             p.drawPath(hand);
         }},
        {QStringLiteral("magnifyingglass"),
         [](QPainter& p, const QPen& pen, const QColor&) {
             p.setPen(pen);
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QPointF(10, 10), 6.5, 6.5);
             QPen handle = pen;
             // The handle is heavier than the lens: 1.7 becomes 2.55, and the bold 2.4 becomes
             // 3.6. It starts at 14.8 because the lens edge on the diagonal lies at about 14.6.
             handle.setWidthF(pen.widthF() * 1.5);
             p.setPen(handle);
             p.drawLine(QPointF(14.8, 14.8), QPointF(20.5, 20.5));
         }},
        {QStringLiteral("crop"),
         [](QPainter& p, const QPen& pen, const QColor&) {
             p.setPen(pen);
             p.setBrush(Qt::NoBrush);
             // Two right angles that cross at (7, 7) and (17, 17) and so frame the square between
             // them.
             p.drawPolyline(QPolygonF({QPointF(7, 2.5), QPointF(7, 17), QPointF(21.5, 17)}));
             p.drawPolyline(QPolygonF({QPointF(2.5, 7), QPointF(17, 7), QPointF(17, 21.5)}));
         }},
        {QStringLiteral("ruler"),
         [](QPainter& p, const QPen& pen, const QColor&) {
             p.setPen(pen);
             p.setBrush(Qt::NoBrush);
             p.save();
             // Moving the origin to the middle first makes the rotation turn about the box's
             // centre, so the ruler can be drawn level around (0, 0). The −45 degrees raise its
             // right end.
             p.translate(12, 12);
             p.rotate(-45);
             p.drawRoundedRect(QRectF(-10, -4, 20, 8), 1.2, 1.2);
             for (int i = -3; i <= 3; ++i) {
                 // Marks at −2, 0 and 2 are long, those at odd positions short. The outermost sit
                 // at ±7.8, inside the ruler's ends at ±10.
                 const double len = i % 2 == 0 ? 3.2 : 2.0;
                 p.drawLine(QPointF(i * 2.6, -4), QPointF(i * 2.6, -4 + len));
             }
             p.restore();
         }},
        {QStringLiteral("xmark"),
         [](QPainter& p, const QPen& pen, const QColor&) {
             p.setPen(pen);
             p.drawLine(QPointF(6, 6), QPointF(18, 18));
             p.drawLine(QPointF(18, 6), QPointF(6, 18));
         }},
        {QStringLiteral("sun.max"),
         [](QPainter& p, const QPen& pen, const QColor&) {
             p.setPen(pen);
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QPointF(12, 12), 4.5, 4.5);
             for (int i = 0; i < 8; ++i) {
                 // Eight rays, 45 degrees apart, run from radius 7.5 to 10.5, which leaves a gap
                 // of 3 around the disc of radius 4.5.
                 const double a = i * M_PI / 4;
                 p.drawLine(QPointF(12 + 7.5 * std::cos(a), 12 + 7.5 * std::sin(a)),
                            QPointF(12 + 10.5 * std::cos(a), 12 + 10.5 * std::sin(a)));
             }
         }},
        {QStringLiteral("circle.lefthalf.filled"),
         [](QPainter& p, const QPen& pen, const QColor& color) {
             p.setPen(pen);
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QPointF(12, 12), 9, 9);
             QPainterPath half;
             half.moveTo(12, 3);
             // Goes from the top (12, 3) counter-clockwise through the left side to (12, 21);
             // closing the path adds the straight diameter.
             half.arcTo(QRectF(3, 3, 18, 18), 90, 180);
             half.closeSubpath();
             p.fillPath(half, color);
         }},
        {QStringLiteral("arrow.counterclockwise"),
         [](QPainter& p, const QPen& pen, const QColor& color) {
             p.setPen(pen);
             p.setBrush(Qt::NoBrush);
             // drawArc() takes sixteenths of a degree. The arc starts at 120 degrees, near (8,
             // 5.1), and runs 300 degrees clockwise to 180, leaving the gap at the upper left.
             p.drawArc(QRectF(4, 4, 16, 16), 120 * 16, -300 * 16);
             // The arrow head at the arc's start, pointing back along it.
             const QPointF tip(12 - 8 * std::cos(M_PI / 3) + 0.5, 12 - 8 * std::sin(M_PI / 3));
             QPainterPath head;
             head.moveTo(tip + QPointF(-4.2, -1.2));
             head.lineTo(tip + QPointF(1.6, -3.4));
             head.lineTo(tip + QPointF(0.6, 2.8));
             head.closeSubpath();
             p.fillPath(head, color);
         }},
        {QStringLiteral("arrow.up.left.and.arrow.down.right"),
         [](QPainter& p, const QPen& pen, const QColor&) {
             p.setPen(pen);
             p.drawLine(QPointF(4, 4), QPointF(10, 10));
             // The second arrow is this one turned by half a circle about (12, 12), so a change to
             // one needs the mirrored change in the other.
             p.drawPolyline(QPolygonF({QPointF(4, 10), QPointF(4, 4), QPointF(10, 4)}));
             p.drawLine(QPointF(20, 20), QPointF(14, 14));
             p.drawPolyline(QPolygonF({QPointF(20, 14), QPointF(20, 20), QPointF(14, 20)}));
         }},
        {QStringLiteral("ellipsis"),
         [](QPainter& p, const QPen&, const QColor& color) {
             p.setPen(Qt::NoPen);
             p.setBrush(color);
             // Dots of radius 2 with centres 7 apart leave gaps of 3.
             for (double x : {5.0, 12.0, 19.0}) p.drawEllipse(QPointF(x, 12), 2, 2);
         }},
        {QStringLiteral("eyedropper"),
         [](QPainter& p, const QPen& pen, const QColor& color) {
             p.setPen(pen);
             p.setBrush(Qt::NoBrush);
             // The glass tube from the lower left up to the bulb at the upper right.
             p.drawLine(QPointF(4, 20), QPointF(14, 10));
             p.drawLine(QPointF(11, 8), QPointF(16, 13));
             // Set just before the bulb, which is filled as well as outlined.
             p.setBrush(color);
             p.drawEllipse(QPointF(17.5, 6.5), 3.2, 3.2);
         }},
        {QStringLiteral("minus.circle"),
         [](QPainter& p, const QPen& pen, const QColor&) {
             p.setPen(pen);
             p.setBrush(Qt::NoBrush);
             p.drawEllipse(QPointF(12, 12), 9, 9);
             p.drawLine(QPointF(7.5, 12), QPointF(16.5, 12));
         }},
    };
    return table;
}

}  // namespace

bool hasPaletteSymbol(const QString& name) { return symbols().count(name) > 0; }

QImage paletteSymbolImage(const QString& name, double pointSize, const QColor& color, double scale, bool bold) {
    const auto it = symbols().find(name);
    if (it == symbols().end()) return {};
    // A scale of zero or less would give an unusable image size and pixel ratio, so it counts as
    // 1.
    if (scale <= 0) scale = 1;
    // Rounded up so that a fractional size is not cut off: 14 points at 1.25 is 17.5 and gives 18
    // pixels. The lower bound of 1 keeps the image valid for a point size of zero or less.
    const int side = std::max(1, int(std::ceil(pointSize * scale)));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it has to be cleared before drawing.
    image.fill(Qt::transparent);
    // Must be set before the painter starts, so that the painter works in points and the scale
    // below need not include the pixel ratio.
    image.setDevicePixelRatio(scale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the 24-unit box to the requested points. Pen widths shrink with it: at 12 points the
    // normal 1.7 stroke is 0.85 points wide.
    p.scale(pointSize / 24.0, pointSize / 24.0);
    QPen pen(color, bold ? 2.4 : 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    it->second(p, pen, color);
    return image;
}

}  // namespace vt
