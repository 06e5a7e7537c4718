// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/UI/GridFramePainter.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vt {

namespace {

const QColor kBackground = QColor::fromRgba(0xFF1A1A1A);
const QColor kPlaceholder = QColor::fromRgba(0xFF242424);
// The thumbnail keeps this share of the cell's width free on every side.
constexpr double kInsetShare = 0.02;

QRectF toQt(const GridRectF& r) { return QRectF(QPointF(r.left, r.top), QPointF(r.right, r.bottom)); }

void paintCell(QPainter& painter, const GridCellFrame& cell, double devicePixelRatio) {
    const QRectF rect = toQt(cell.rect);
    const double inset = rect.width() * kInsetShare;
    const QRectF inner = rect.adjusted(inset, inset, -inset, -inset);
    if (!cell.image) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(kPlaceholder);
        painter.drawRoundedRect(inner, 4, 4);
        return;
    }
    const double w = cell.image->width();
    const double h = cell.image->height();
    const bool quarter = cell.quarterTurns % 2 != 0;
    const double scale = std::min(inner.width() / (quarter ? h : w), inner.height() / (quarter ? w : h));
    const QSizeF drawn(w * scale, h * scale);
    const CPUTexture& level =
        cell.image->levelForDrawnSize(drawn.width() * devicePixelRatio, drawn.height() * devicePixelRatio);
    const QImage bitmap(level.data(), level.width(), level.height(), int(level.rowBytes()),
                        QImage::Format_RGBA8888_Premultiplied);
    painter.save();
    painter.translate(inner.center());
    if (cell.quarterTurns != 0) painter.rotate(double(cell.quarterTurns) * 90);
    painter.drawImage(QRectF(QPointF(-drawn.width() / 2, -drawn.height() / 2), drawn), bitmap);
    painter.restore();
}

void paintFaded(QPainter& painter, const GridCellFrame& cell, double opacity, double devicePixelRatio) {
    if (opacity < 0.999) {
        painter.save();
        painter.setOpacity(std::floor(opacity * 255) / 255);
        paintCell(painter, cell, devicePixelRatio);
        painter.restore();
    } else {
        paintCell(painter, cell, devicePixelRatio);
    }
}

}  // namespace

void paintGridFrame(QPainter& painter, const GridFrame& frame, double devicePixelRatio) {
    painter.fillRect(painter.window(), kBackground);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    for (const auto& cell : frame.cells) paintFaded(painter, cell, cell.opacity, devicePixelRatio);
    for (const auto& cell : frame.exiting) paintFaded(painter, cell, frame.exitingOpacity, devicePixelRatio);
}

}  // namespace vt
