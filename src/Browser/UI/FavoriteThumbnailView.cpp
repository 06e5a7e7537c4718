// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/UI/FavoriteThumbnailView.h"

#include "Browser/UI/SidebarSymbol.h"
#include "Cache/FavoritePreviews/FavoriteThumbnailStore.h"
#include "Panels/UI/ThumbnailImage.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace vt {

namespace {

// Paints square favourite tiles from layers in a fixed order: dark background, picture or symbol,
// then outline. The preview tile asks its store for the picture on every paint and keeps no copy.
// Showing the tile requests a refresh, and a publication by the store schedules the repaint that
// picks up the result. The placeholder tile uses the same background and outline helpers but has
// no store and draws a fixed symbol.
QColor secondaryColour(const QWidget& widget) {
    QColor colour = widget.palette().color(QPalette::WindowText);
    colour.setAlphaF(0.6f);
    return colour;
}

QPainterPath tileShape(const QRectF& rect, double radius) {
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

}  // namespace

FavoriteThumbnailView::FavoriteThumbnailView(std::filesystem::path folderURL, int side, bool isPhoto,
                                             FavoriteThumbnailStore& store, QWidget* parent)
    : QWidget(parent), folderURL_(std::move(folderURL)), side_(side), isPhoto_(isPhoto), store_(store) {
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The published value is ignored, so a change to another folder's preview repaints this tile
    // as well.
    subscription_ = store_.previews().subscribe([this](const auto&) { update(); });
}

bool FavoriteThumbnailView::showsPreview() const { return store_.image(folderURL_).has_value(); }

void FavoriteThumbnailView::paintTileBackground(QPainter& painter, const QRectF& rect, double cornerRadius) {
    painter.fillPath(tileShape(rect, cornerRadius), QColor::fromRgbF(0, 0, 0, 0.28f));
}

// Switches clipping off on the caller's painter and leaves it off, so this has to be the last
// layer drawn.
void FavoriteThumbnailView::paintTileOutline(QPainter& painter, const QRectF& rect, double cornerRadius) {
    painter.setClipping(false);
    // Half a unit of inset keeps the 1-wide line inside the tile: on a 40 tile the path runs from
    // 0.5 to 39.5 and the line covers 0 to 1 and 39 to 40.
    const QRectF inner = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    painter.strokePath(tileShape(inner, cornerRadius), QPen(QColor::fromRgbF(1, 1, 1, 0.12f), 1));
}

void FavoriteThumbnailView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF tile(0, 0, side_, side_);
    const double radius = side_ * 0.18;
    paintTileBackground(p, tile, radius);
    p.setClipPath(tileShape(tile, radius));
    if (const auto picture = store_.image(folderURL_)) {
        const QImage image = logpanel::thumbnailImage(*picture);
        // Scaled to fill: the shorter side meets the tile, the rest is clipped.
        const double scale = std::max(side_ / double(image.width()), side_ / double(image.height()));
        // A 200 by 100 picture on a 40 tile gets scale max(0.2, 0.4) = 0.4 and becomes 80 by 40.
        // Its left edge lands at -20, so 20 is clipped from either side.
        const QSizeF size(image.width() * scale, image.height() * scale);
        p.drawImage(QRectF(QPointF((side_ - size.width()) / 2, (side_ - size.height()) / 2), size), image);
    } else {
        // On a 40 tile the symbol is 16 wide and starts at 12.
        const double symbol = side_ * 0.4;
        paintSidebarSymbol(p, isPhoto_ ? QStringLiteral("photo") : QStringLiteral("folder.fill"),
                           QRectF((side_ - symbol) / 2, (side_ - symbol) / 2, symbol, symbol), secondaryColour(*this));
    }
    paintTileOutline(p, tile, radius);
}

void FavoriteThumbnailView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    store_.refresh(folderURL_, false);
}

UnavailableFavoriteTile::UnavailableFavoriteTile(int side, QWidget* parent) : QWidget(parent) {
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void UnavailableFavoriteTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(rect());
    const double radius = width() * 0.18;
    FavoriteThumbnailView::paintTileBackground(p, tile, radius);
    const double symbol = width() * 0.38;
    paintSidebarSymbol(p, QStringLiteral("externaldrive.badge.xmark"),
                       QRectF((width() - symbol) / 2, (height() - symbol) / 2, symbol, symbol), secondaryColour(*this));
    FavoriteThumbnailView::paintTileOutline(p, tile, radius);
}

}  // namespace vt
