// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaGrid/View/PBRatingRow.h"

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <cstdint>

class QPainter;

namespace vt {

// The small shapes the grid draws on its cells, in the view's points.

// A five-pointed star, first point straight up; the inner points at 0.45 of `outerRadius`.
QPainterPath starPath(QPointF center, double outerRadius);
// A folder silhouette with its tab, 0.6 of the rectangle's width, centred in it.
QPainterPath folderGlyphPath(const QRectF& rect);
void drawFolderGlyph(QPainter& painter, const QRectF& rect, const QColor& color);
// A framed landscape (a hill and a sun) 0.7 of the rectangle's width, centred in it: a
// photo, as the image of a dragged file.
void drawPhotoGlyph(QPainter& painter, const QRectF& rect, const QColor& color);
// The no-rating slot and five stars, `rating` of them filled, on a dark capsule.
void drawRatingRow(QPainter& painter, const PBRatingRow& row, std::int64_t rating);
// Two people on a dark disc centred at `center`: the folder is shared.
void drawSharedFolderBadge(QPainter& painter, QPointF center);
// Three slider lines on an amber disc centred at `center`: the file has edits.
void drawEditsBadge(QPainter& painter, QPointF center);

}  // namespace vt
