// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/UI/FolderMirrorThumbnailView.h"

#include "Browser/UI/FavoriteThumbnailView.h"
#include "Browser/UI/SidebarSymbol.h"
#include "Panels/UI/ThumbnailImage.h"
#include "SharedFolders/Mosaics/FolderThumbMirror.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace vt {

// Paints a folder's mosaic, or a symbol in its place, on a rounded tile. The picture is not kept
// here: each paint asks the mirror for it again, and the subscription to the mirror's version only
// schedules a repaint. The mirror is held by reference and must therefore outlive the widget.
FolderMirrorThumbnailView::FolderMirrorThumbnailView(UUID folderID, QString fallbackSystemName, QColor fallbackColor,
                                                     double side, FolderThumbMirror& thumbs, QWidget* parent)
    : QWidget(parent),
      folderID_(folderID),
      fallbackSystemName_(std::move(fallbackSystemName)),
      fallbackColor_(fallbackColor),
      side_(side),
      thumbs_(thumbs) {
    // Widget sizes are whole pixels, so a side of 40.5 gives a widget of 41 while the tile is
    // still drawn at 40.5.
    const int pixels = int(std::ceil(side));
    setFixedSize(pixels, pixels);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    subscription_ = thumbs_.version.subscribe([this](const auto&) { update(); });
}

bool FolderMirrorThumbnailView::showsMosaic() const { return thumbs_.image(folderID_).has_value(); }

void FolderMirrorThumbnailView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Medium quality: smooth scaling without mipmaps.
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF tile(0, 0, side_, side_);
    const double radius = cornerRadius();
    FavoriteThumbnailView::paintTileBackground(p, tile, radius);
    QPainterPath clip;
    clip.addRoundedRect(tile, radius, radius);
    // Set after the background and before the picture, whose overhang it cuts off at the rounded
    // corners.
    p.setClipPath(clip);
    const auto picture = thumbs_.image(folderID_);
    // A missing picture and one that yields a null image both end at the symbol.
    const QImage image = picture ? logpanel::thumbnailImage(*picture) : QImage();
    if (!image.isNull()) {
        // The larger ratio fills the square. With side 40 and an 80 by 60 image the ratios are 0.5
        // and 0.67, so it is drawn about 53 by 40, starting near x = -6.7.
        const double scale = std::max(side_ / image.width(), side_ / image.height());
        const QSizeF size(image.width() * scale, image.height() * scale);
        p.drawImage(QRectF(QPointF((side_ - size.width()) / 2, (side_ - size.height()) / 2), size), image);
    } else {
        // With side 40 the symbol is 16 wide and starts at 12, which centres it.
        const double symbol = fallbackSymbolSize();
        paintSidebarSymbol(p, fallbackSystemName_, QRectF((side_ - symbol) / 2, (side_ - symbol) / 2, symbol, symbol),
                           fallbackColor_);
    }
    FavoriteThumbnailView::paintTileOutline(p, tile, radius);
}

}  // namespace vt
