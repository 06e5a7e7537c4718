// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/UI/RowBandPainting.h"

#include <QBrush>
#include <QFont>
#include <QPainter>
#include <QPen>
#include <QRectF>
#include <QTransform>

#include <cmath>

namespace vt::platform {

namespace {

bool isWhole(double value) { return value == std::floor(value); }

// What a band's paint may change and the next band must not see. Put back by hand: a save()
// per band allocates a whole painter state under the allocator's lock, which the thumbnail
// workers hold often, for every band of a new thumbnail picture and of the scrollbar.
struct PainterLook {
    explicit PainterLook(const QPainter& painter)
        : pen(painter.pen()),
          brush(painter.brush()),
          background(painter.background()),
          font(painter.font()),
          brushOrigin(painter.brushOrigin()),
          opacity(painter.opacity()),
          hints(painter.renderHints()),
          composition(painter.compositionMode()),
          backgroundMode(painter.backgroundMode()),
          world(painter.worldTransform()),
          worldEnabled(painter.worldMatrixEnabled()) {}

    void putBack(QPainter& painter) const {
        painter.setPen(pen);
        painter.setBrush(brush);
        painter.setBackground(background);
        // Setting a font resolves it afresh, which allocates: only when it changed.
        if (painter.font() != font) painter.setFont(font);
        painter.setBrushOrigin(brushOrigin);
        painter.setOpacity(opacity);
        painter.setRenderHints(~hints, false);
        painter.setRenderHints(hints, true);
        painter.setCompositionMode(composition);
        painter.setBackgroundMode(backgroundMode);
        painter.setWorldTransform(world);
        painter.setWorldMatrixEnabled(worldEnabled);
    }

    QPen pen;
    QBrush brush, background;
    QFont font;
    QPointF brushOrigin;
    double opacity;
    QPainter::RenderHints hints;
    QPainter::CompositionMode composition;
    Qt::BGMode backgroundMode;
    QTransform world;
    bool worldEnabled;
};

}  // namespace

void paintInRowBands(QPainter& painter, const QRectF& area, const std::function<void(QPainter&)>& paint) {
    const QTransform world = painter.worldTransform();
    const bool worldEnabled = painter.worldMatrixEnabled();
    // The band's clip is set in the coordinates under the world transform, so that it covers
    // whole device rows.
    painter.setWorldTransform(QTransform());
    const QTransform base = painter.deviceTransform();
    painter.setWorldTransform(world);
    painter.setWorldMatrixEnabled(worldEnabled);
    const QRect rows = base.mapRect(world.mapRect(area)).toAlignedRect();
    const bool wholePixels = base.type() <= QTransform::TxScale && base.m11() == base.m22() && isWhole(base.m11()) &&
                             isWhole(base.dx()) && isWhole(base.dy());
    if (!wholePixels || rows.height() <= kRowsPerPaintBand) {
        paint(painter);
        return;
    }
    const QTransform toPainter = base.inverted();
    const auto clipTo = [&](int top, Qt::ClipOperation operation) {
        painter.setWorldTransform(QTransform());
        painter.setClipRect(toPainter.mapRect(QRectF(rows.left(), top, rows.width(), kRowsPerPaintBand)), operation);
        painter.setWorldTransform(world);
    };
    if (painter.hasClipping()) {
        // Each band's clip meets the one already set, which only a saved state brings back.
        for (int top = rows.top(); top <= rows.bottom(); top += kRowsPerPaintBand) {
            painter.save();
            clipTo(top, Qt::IntersectClip);
            paint(painter);
            painter.restore();
        }
        return;
    }
    const PainterLook look(painter);
    for (int top = rows.top(); top <= rows.bottom(); top += kRowsPerPaintBand) {
        if (top != rows.top()) look.putBack(painter);
        clipTo(top, Qt::ReplaceClip);
        paint(painter);
    }
    painter.setClipping(false);
    look.putBack(painter);
}

}  // namespace vt::platform
