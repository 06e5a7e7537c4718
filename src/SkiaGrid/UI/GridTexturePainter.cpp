// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/UI/GridTexturePainter.h"

#include <QImage>
#include <QPainter>

namespace vt {

void drawTexture(QPainter& painter, const GridTexture& texture, const QRectF& target, const QRectF& source,
                 double devicePixelRatio, GridPictureCache* pictures) {
    if (source.isEmpty() || target.isEmpty()) return;
    // The whole picture's size on the device, were all of it drawn at this scale.
    const double wholeWidth = target.width() * texture.width() / source.width() * devicePixelRatio;
    const double wholeHeight = target.height() * texture.height() / source.height() * devicePixelRatio;
    const CPUTexture& level = texture.levelForDrawnSize(wholeWidth, wholeHeight);
    const double sx = double(level.width()) / texture.width();
    const double sy = double(level.height()) / texture.height();
    // Wraps the level's pixels without copying them.
    const QImage bitmap(level.data(), level.width(), level.height(), qsizetype(level.rowBytes()),
                        QImage::Format_RGBA8888_Premultiplied);
    const QRectF levelSource(source.x() * sx, source.y() * sy, source.width() * sx, source.height() * sy);
    if (pictures)
        pictures->draw(painter, level.uniqueID(), bitmap, target, levelSource);
    else
        painter.drawImage(target, bitmap, levelSource);
}

}  // namespace vt
