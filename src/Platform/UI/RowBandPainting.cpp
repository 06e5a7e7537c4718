// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/UI/RowBandPainting.h"

#include <QPainter>
#include <QRectF>
#include <QTransform>

#include <cmath>

namespace vt::platform {

namespace {

bool isWhole(double value) { return value == std::floor(value); }

}  // namespace

void paintInRowBands(QPainter& painter, const QRectF& area, const std::function<void(QPainter&)>& paint) {
    const QTransform world = painter.worldTransform();
    painter.save();
    // The band's clip is set in the coordinates under the world transform, so that it covers
    // whole device rows.
    painter.setWorldTransform(QTransform());
    const QTransform base = painter.deviceTransform();
    const QRect rows = base.mapRect(world.mapRect(area)).toAlignedRect();
    const bool wholePixels = base.type() <= QTransform::TxScale && base.m11() == base.m22() && isWhole(base.m11()) &&
                             isWhole(base.dx()) && isWhole(base.dy());
    if (!wholePixels || rows.height() <= kRowsPerPaintBand) {
        painter.restore();
        paint(painter);
        return;
    }
    const QTransform toPainter = base.inverted();
    for (int top = rows.top(); top <= rows.bottom(); top += kRowsPerPaintBand) {
        painter.save();
        painter.setClipRect(toPainter.mapRect(QRectF(rows.left(), top, rows.width(), kRowsPerPaintBand)),
                            Qt::IntersectClip);
        painter.setWorldTransform(world);
        paint(painter);
        painter.restore();
    }
    painter.restore();
}

}  // namespace vt::platform
