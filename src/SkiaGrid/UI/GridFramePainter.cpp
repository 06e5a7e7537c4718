// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/UI/GridFramePainter.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vt {

namespace {

const QColor kBackground = QColor::fromRgba(0xFF1A1A1A);
const QColor kGridline = QColor::fromRgba(0xFF3A3A3A);
// Smaller cells draw no gridlines: the lines would crowd the thumbnails.
constexpr double kSmallestLatticeCell = 56;
constexpr double kInvisibleOpacity = 0.004;
constexpr double kOpaque = 0.999;
constexpr double kGutter = 12;
// The selection ring reaches this far out of its cell.
constexpr double kRingOverhang = 5;

// Paints through a transparent layer that is then drawn at `opacity`, the way a
// compositor fades a layer: overlapping parts do not show through one another.
template <typename Paint>
void paintInLayer(QPainter& painter, QRectF bounds, double opacity, double devicePixelRatio, Paint&& paint) {
    const QRect device =
        QRectF(bounds.topLeft() * devicePixelRatio, bounds.size() * devicePixelRatio).toAlignedRect();
    if (device.isEmpty()) return;
    QImage layer(device.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    layer.setDevicePixelRatio(devicePixelRatio);
    const QPointF origin(device.x() / devicePixelRatio, device.y() / devicePixelRatio);
    {
        QPainter layerPainter(&layer);
        layerPainter.setRenderHint(QPainter::Antialiasing, true);
        layerPainter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        layerPainter.translate(-origin);
        paint(layerPainter);
    }
    painter.save();
    painter.setOpacity(opacity);
    painter.drawImage(origin, layer);
    painter.restore();
}

double layerOpacity(double opacity) { return std::floor(opacity * 255) / 255; }

// The part of the view a cell's layer needs: the cell with its rings, within the view.
QRectF cellBounds(const GridRectF& r, const GridFrame& frame) {
    return QRectF(QPointF(r.left, r.top), QPointF(r.right, r.bottom))
        .adjusted(-kRingOverhang, -kRingOverhang, kRingOverhang, kRingOverhang)
        .intersected(QRectF(0, 0, frame.width, frame.height));
}

}  // namespace

void paintGridLattice(QPainter& painter, const GridLatticeFrame& lattice, const GridFrame& frame) {
    if (lattice.thumb < kSmallestLatticeCell || lattice.opacity <= kInvisibleOpacity || lattice.columns <= 0 ||
        frame.itemCount == 0)
        return;
    QColor color = kGridline;
    color.setAlphaF(float(std::clamp(lattice.opacity, 0.0, 1.0)));
    const double p = lattice.thumb + kGutter;
    const double s = frame.backingScale;
    const auto columns = std::uint64_t(lattice.columns);
    const std::uint64_t rows = (frame.itemCount + columns - 1) / columns;
    const double y0 = kGutter / 2 - lattice.scroll;
    const double yEnd = std::min(double(rows) * p + y0, frame.height);
    // Snapped to the device pixel grid, so each line is exactly one device pixel.
    const auto snap = [s](double v) { return std::round(v * s) / s; };
    // Only the hint changes, so only it is put back: a save() allocates a whole painter state
    // under the allocator's lock, which the thumbnail workers hold often, at every frame.
    const bool antialiased = painter.testRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::Antialiasing, false);
    for (std::uint64_t k = 0; k <= rows; ++k) {
        const double y = snap(double(k) * p + y0);
        if (y > frame.height + 1) break;
        if (y >= -1) painter.fillRect(QRectF(0, y, frame.width, 1 / s), color);
    }
    const double top = std::max(y0, 0.0);
    if (yEnd > top) {
        for (std::uint64_t k = 0; k <= columns; ++k) {
            const double x = snap(double(k) * p + kGutter / 2);
            if (x >= -1 && x <= frame.width + 1) painter.fillRect(QRectF(x, top, 1 / s, yEnd - top), color);
        }
    }
    painter.setRenderHint(QPainter::Antialiasing, antialiased);
}

void GridFramePainter::paint(QPainter& painter, const GridFrame& frame, double devicePixelRatio,
                             const QRectF& dirty) const {
    const QRectF view(0, 0, frame.width, frame.height);
    const bool part = !dirty.isEmpty() && !dirty.contains(view);
    const QRectF area = part ? dirty.intersected(view) : view;
    painter.fillRect(area, kBackground);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    for (const auto& lattice : frame.lattices) paintGridLattice(painter, lattice, frame);
    // While cells move and resize every frame a picture would serve one frame only.
    GridPictureCache* pictures = frame.animating ? nullptr : &pictures_;
    for (const auto& cell : frame.cells) {
        if (part && !cellBounds(cell.rect, frame).intersects(area)) continue;
        if (cell.opacity < kOpaque) {
            paintInLayer(painter, cellBounds(cell.rect, frame), layerOpacity(cell.opacity), devicePixelRatio,
                         [&](QPainter& layer) { cells_.paintCell(layer, cell, frame, devicePixelRatio, pictures); });
        } else {
            cells_.paintCell(painter, cell, frame, devicePixelRatio, pictures);
        }
    }
    for (const auto& cell : frame.exiting) {
        if (part && !cellBounds(cell.rect, frame).intersects(area)) continue;
        paintInLayer(painter, cellBounds(cell.rect, frame), layerOpacity(frame.exitingOpacity), devicePixelRatio,
                     [&](QPainter& layer) { cells_.paintExitingCell(layer, cell, devicePixelRatio); });
    }
    // A part is no frame: pictures of the cells it skipped must not look unused.
    if (part) return;
    pictures_.endFrame();
    cells_.endFrame();
}

}  // namespace vt
