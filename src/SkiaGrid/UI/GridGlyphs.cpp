// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/UI/GridGlyphs.h"

#include "Platform/UI/RowBandPainting.h"

#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vt {

namespace {

// Builds the grid's marks as vector shapes computed from a centre, a rectangle or a rating row, so
// no image is loaded. Two functions only return paths; the drawing functions fill or stroke such
// paths, or compose discs, lines and rounded rectangles directly. They share the painter's pen and
// brush as running state, so the order of calls inside a badge matters. Only the photo glyph saves
// and restores the painter; the rating row and both badges leave their last pen and brush set.
const QColor kGlyphBadgeDisc = QColor::fromRgba(0xD23C3C3C);
const QColor kSharedFigures = QColor::fromRgba(0xFFD2D2D2);
const QColor kGlyphAmber = QColor::fromRgba(0xFFFFB300);
const QColor kRatingBackground = QColor::fromRgba(0xBE000000);
const QColor kNoRatingActive = QColor::fromRgba(0xFFDCDCDC);
const QColor kNoRatingInactive = QColor::fromRgba(0xFF969696);
const QColor kStarFill = QColor::fromRgba(0xFFFFCC00);
const QColor kStarOutline = QColor::fromRgba(0xFF8C8C8C);

// Leaves the pen off and the brush at `color` on return. The shared-folder badge relies on that
// for its next shapes, and the edits badge has to set its pen again afterwards.
void fillGlyphDisc(QPainter& painter, QPointF center, double radius, const QColor& color) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(center, radius, radius);
}

// Takes four edges, where QRectF's own four-number constructor takes a position and a size.
QRectF glyphEdges(double left, double top, double right, double bottom) {
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

}  // namespace

QPainterPath starPath(QPointF center, double outerRadius) {
    QPainterPath path;
    for (int j = 0; j < 10; ++j) {
        // Vertices lie 36 degrees apart; y grows downward, so starting at minus 90 degrees puts
        // the first one on top. With radius 10 around (0, 0), j = 0 gives (0, -10) and j = 1, at
        // radius 4.5, about (2.6, -3.6).
        const double angle = j * std::numbers::pi / 5 - std::numbers::pi / 2;
        const double radius = j % 2 == 0 ? outerRadius : 0.45 * outerRadius;
        const QPointF vertex(center.x() + radius * std::cos(angle), center.y() + radius * std::sin(angle));
        if (j == 0)
            path.moveTo(vertex);
        else
            path.lineTo(vertex);
    }
    path.closeSubpath();
    return path;
}

QPainterPath folderGlyphPath(const QRectF& rect) {
    const double w = rect.width() * 0.6;
    // The height follows the width alone: a 100 by 100 rectangle gives a 60 by 43.2 glyph at (20,
    // 28.4), but one lower than 0.432 of its width is overdrawn above and below.
    const double h = 0.72 * w;
    const double x0 = (rect.left() + rect.right()) / 2 - w / 2;
    const double y0 = (rect.top() + rect.bottom()) / 2 - h / 2;
    QPainterPath path;
    path.moveTo(x0, y0 + 0.15 * h);
    path.lineTo(x0 + 0.38 * w, y0 + 0.15 * h);
    path.lineTo(x0 + 0.48 * w, y0);
    path.lineTo(x0 + w, y0);
    path.lineTo(x0 + w, y0 + h);
    path.lineTo(x0, y0 + h);
    path.closeSubpath();
    return path;
}

void drawFolderGlyph(QPainter& painter, const QRectF& rect, const QColor& color) {
    painter.fillPath(folderGlyphPath(rect), color);
}

void drawRatingRow(QPainter& painter, const PBRatingRow& row, std::int64_t rating) {
    const double r = row.radius;
    const double cy = row.centerY;
    painter.setPen(Qt::NoPen);
    painter.setBrush(kRatingBackground);
    // The capsule is 2r + 10 high and its corner radius r + 5 is half of that, so the ends are
    // full semicircles: for r = 10, 30 high with radius 15.
    const QRectF pill = glyphEdges(row.originX - 6, cy - r - 5, row.originX + row.width + 6, cy + r + 5);
    // Its rounded ends cut many spans: in bands, so that the frame does not wait for Qt's
    // thread pool.
    platform::paintInRowBands(painter, pill, [&](QPainter& band) { band.drawRoundedRect(pill, r + 5, r + 5); });

    // Slot 0 clears the rating: a struck-through ring, bright while the file has none.
    const double cx = row.slotCenterX(0);
    const double ring = 0.82 * r;
    QPen slotPen(rating == 0 ? kNoRatingActive : kNoRatingInactive, std::max(0.2 * r, 1.1));
    painter.setPen(slotPen);
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(cx, cy), ring, ring);
    // 0.7071 is the cosine of 45 degrees, so the stroke ends on the ring itself: for r = 10 the
    // ring is 8.2 and h about 5.8.
    const double h = ring * 0.7071;
    painter.drawLine(QPointF(cx - h, cy + h), QPointF(cx + h, cy - h));

    QPen outline(kStarOutline, std::max(0.16 * r, 1.0));
    outline.setJoinStyle(Qt::MiterJoin);
    for (int k = 1; k <= 5; ++k) {
        const QPainterPath star = starPath(QPointF(row.slotCenterX(k), cy), r);
        // A rating of 3 fills stars 1 to 3 and outlines 4 and 5; above 5 fills all five, and below
        // 0 fills none while the ring stays dim.
        if (k <= rating) {
            painter.fillPath(star, kStarFill);
        } else {
            painter.strokePath(star, outline);
        }
    }
}

void drawSharedFolderBadge(QPainter& painter, QPointF center) {
    const double cx = center.x();
    const double cy = center.y();
    fillGlyphDisc(painter, center, 9, kGlyphBadgeDisc);
    fillGlyphDisc(painter, QPointF(cx + 2.2, cy - 2.4), 2.5, kSharedFigures);
    fillGlyphDisc(painter, QPointF(cx - 2.6, cy - 1.8), 3, kSharedFigures);
    // The shoulders have no colour call of their own: they use the brush and the missing pen left
    // by the last disc, so a disc of another colour must not come between.
    painter.drawRoundedRect(glyphEdges(cx - 0.4, cy + 0.6, cx + 5.4, cy + 4.6), 2, 2);
    painter.drawRoundedRect(glyphEdges(cx - 6, cy + 1.4, cx + 0.8, cy + 5.4), 2.2, 2.2);
}

void drawEditsBadge(QPainter& painter, QPointF center) {
    const double cx = center.x();
    const double cy = center.y();
    fillGlyphDisc(painter, center, 7, kGlyphAmber);
    QPen line(Qt::black, 1.1, Qt::SolidLine, Qt::RoundCap);
    for (int k = -1; k <= 1; ++k) {
        const double y = cy + k * 7 * 0.42;
        // Set on every pass, because the knob's disc below turns the pen off and the next line
        // would not show.
        painter.setPen(line);
        painter.drawLine(QPointF(cx - 3.85, y), QPointF(cx + 3.85, y));
        // The knobs step along the diagonal: k = -1, 0, 1 puts them about 2.7 left, centred and
        // 2.7 right.
        fillGlyphDisc(painter, QPointF(cx + k * 3.85 * 0.7, y), 1.3, Qt::black);
    }
}

void drawPhotoGlyph(QPainter& painter, const QRectF& rect, const QColor& color) {
    const double w = rect.width() * 0.7;
    const double h = 0.75 * w;
    const QRectF frame(rect.center().x() - w / 2, rect.center().y() - h / 2, w, h);
    const double line = std::max(1.5, w / 16);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(color, line));
    painter.setBrush(Qt::NoBrush);
    // Inset by half the pen, since a stroke straddles its path; the outer edge then stays on
    // `frame`.
    painter.drawRoundedRect(frame.adjusted(line / 2, line / 2, -line / 2, -line / 2), w / 10, w / 10);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QPointF(frame.left() + 0.7 * w, frame.top() + 0.3 * h), 0.09 * w, 0.09 * w);
    QPainterPath hill;
    hill.moveTo(frame.left() + 0.12 * w, frame.bottom() - 0.15 * h);
    hill.lineTo(frame.left() + 0.4 * w, frame.top() + 0.42 * h);
    hill.lineTo(frame.left() + 0.62 * w, frame.bottom() - 0.35 * h);
    hill.lineTo(frame.left() + 0.72 * w, frame.bottom() - 0.45 * h);
    hill.lineTo(frame.right() - 0.12 * w, frame.bottom() - 0.15 * h);
    hill.closeSubpath();
    painter.drawPath(hill);
    painter.restore();
}

}  // namespace vt
