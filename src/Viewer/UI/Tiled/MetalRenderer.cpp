// SPDX-License-Identifier: GPL-3.0-or-later
#include "Viewer/UI/Tiled/MetalRenderer.h"

#include "Cache/ImageRotation/ImageRotationService.h"
#include "Decoder/DiagnosticOutput.h"
#include "Platform/Dispatch/MainQueue.h"
#include "Utils/Logging/Log.h"

#include <QColor>
#include <QImage>
#include <QMessageBox>
#include <QPainter>
#include <QTransform>

#include <cmath>

namespace vt {

namespace {

// A rotation failure is a plain error without a text of its own.
std::string rotationErrorName(ImageRotationService::RotationError error) {
    using E = ImageRotationService::RotationError;
    // There is no default label, so a compiler can warn about an enumerator without a name; the
    // return after the switch covers values outside the enum.
    switch (error) {
    case E::cannotReadImage: return "cannotReadImage";
    case E::cannotCreateImage: return "cannotCreateImage";
    case E::cannotWriteImage: return "cannotWriteImage";
    case E::unsupportedFormat: return "unsupportedFormat";
    case E::cannotReplaceOriginal: return "cannotReplaceOriginal";
    }
    return "unknown";
}

// The number is the enumerator's own value, so reordering the enum changes the message.
std::string rotationErrorLocalizedDescription(ImageRotationService::RotationError error) {
    return "The operation couldn’t be completed. (ImageRotationService.RotationError error " +
           std::to_string(static_cast<int>(error)) + ".)";
}

}  // namespace

// Goes from the tile manager to the renderer to the observer, since each needs the one before. The
// notification centre must not be null and must outlive the renderer, which keeps a reference to
// it for its destructor.
std::shared_ptr<MetalRenderer> MetalRenderer::create(ImageDocument document, std::shared_ptr<TileCache> tileCache,
                                                     Options options) {
    if (!options.device) {
        VT_LOG("❌ Tiled viewer: no texture device, no renderer for " + document.url.filename().string());
        return nullptr;
    }
    // The document and the cache are copied here because the renderer takes them over below;
    // manager and renderer are given the same cache.
    auto manager = TileManager::create(document, tileCache, options.device, std::move(options.loader));
    if (!manager) {
        VT_LOG("❌ Tiled viewer: no tile manager, no renderer for " + document.url.filename().string());
        return nullptr;
    }
    auto renderer = std::make_shared<MetalRenderer>(std::move(document), std::move(tileCache), std::move(manager),
                                                    *options.center);
    // The observer holds the renderer weakly, otherwise the centre would keep it alive and its
    // destructor would never remove the observer.
    std::weak_ptr<MetalRenderer> weak = renderer;
    renderer->observer_ = options.center->addObserver("CacheInvalidated", nullptr, [weak](const platform::Notification& note) {
        if (auto self = weak.lock()) self->handleCacheInvalidated(note);
    });
    // Uses the renderer's own document, as the parameter has been moved from.
    renderer->tileManager_->tileLoader()->pregeneratePyramid(renderer->imageDocument_);
    return renderer;
}

MetalRenderer::MetalRenderer(ImageDocument document, std::shared_ptr<TileCache> tileCache,
                             std::shared_ptr<TileManager> manager, platform::NotificationCenter& center)
    : tileCache_(std::move(tileCache)), tileManager_(std::move(manager)), imageDocument_(std::move(document)), center_(center) {}

MetalRenderer::~MetalRenderer() { center_.removeObserver(observer_); }

void MetalRenderer::updateViewport(double width, double height, double backingScaleFactor) {
    viewportSize_ = ViewportSize{width, height};
    backingScaleFactor_ = backingScaleFactor;
    // Judged by value alone: once a fit has changed the scale, later resizes keep it, but a
    // transform that is back at exactly 1 with no translation is fitted again.
    const bool untouched = transform.scale == 1.0f && transform.translation == ImageTransform::Point{};
    const PyramidLevel* fullSize = imageDocument_.fullSizeLevel();
    if (untouched && fullSize && fullSize->width > 0 && fullSize->height > 0) {
        // The smaller ratio makes both sides fit: 4000 x 3000 in a 1000 x 600 view gives min(0.25,
        // 0.2) = 0.2, and the margin makes it 0.19.
        const auto fit = static_cast<float>(std::min(width / fullSize->width, height / fullSize->height));
        // An empty viewport has no fit; fitting to it would leave the scale at 0 and stop
        // every later viewport from fitting.
        if (fit > 0 && std::isfinite(fit)) transform.scale = fit * kFitMargin;
    }
    // Remembered so that draw can tell whether the manager already knows the current transform.
    transformSentToManager_ = transform;
    // The manager works in pixels, while viewportSize_ stays in points for drawing: 1000 points at
    // a factor of 2 are sent as 2000.
    tileManager_->updateViewport(ViewportSize{width * backingScaleFactor, height * backingScaleFactor}, transform);
}

Matrix4 MetalRenderer::tileMatrix(const TileRect& rect) const {
    return vt::tileMatrix(rect, imageDocument_, transform, viewportSize_);
}

bool MetalRenderer::draw(QPainter& painter) {
    if (viewportSize_.width <= 0 || viewportSize_.height <= 0) return false;
    if (!painter.isActive()) return false;
    const double vw = viewportSize_.width;
    const double vh = viewportSize_.height;
    // Zooms and pans change the transform between viewport updates; without this the
    // visible tiles would stay those of the last layout.
    if (!(transform == transformSentToManager_)) {
        transformSentToManager_ = transform;
        tileManager_->updateViewport(ViewportSize{vw * backingScaleFactor_, vh * backingScaleFactor_}, transform);
    }
    painter.save();
    // The frame is placed in view points from the origin, whatever transform the painter came
    // with; restore brings that back.
    painter.resetTransform();
    // Source mode overwrites old pixels; the tiles then go back to SourceOver so that transparent
    // parts show this background.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(QRectF(0, 0, vw, vh), QColor::fromRgbF(0.15f, 0.15f, 0.15f, 1.0f));
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);

    for (const TileInfo& tile : tileManager_->visibleTiles()) {
        TextureRef texture = tileCache_->texture(tile.key);
        // A tile that is not in the cache yet is skipped and the background shows in its place.
        // Other formats are skipped too, because the QImage below reads the bytes as 8-bit RGBA.
        if (!texture || texture->format() != PixelFormat::rgba8) continue;
        // Tile rectangles are in pixels of their own level, whereas tileMatrix expects level-0
        // pixels.
        const Matrix4 m = tileMatrix(rectInFullSizePixels(tile.rect, imageDocument_, tile.key.level));
        // The unit quad runs along -y of the matrix, so that each tile extends towards the
        // next row and the tiles adjoin in an upright picture; texel (u, v) of a w x h
        // texture is quad point (u / w, v / h).
        const double w = texture->width();
        const double h = texture->height();
        // Dividing by the texture size gives clip units per texel. With an entry of 0.5, a texture
        // 256 wide and a view 1000 wide, a texel covers 0.5 / 256 * 500, about 0.98 points, and
        // the tile 250.
        const double a = m.at(0, 0) / w, b = m.at(1, 0) / w;
        const double c = -m.at(0, 1) / h, d = -m.at(1, 1) / h;
        // Where texel (0, 0) lands: X = -0.25 in a view 1000 wide becomes (-0.25 + 1) * 500 = 375
        // points.
        const double X = m.at(0, 3), Y = m.at(1, 3);
        // Clip space (-1 to 1, y growing downwards like the view's) to view points.
        const QTransform placement(a * vw / 2, b * vh / 2, c * vw / 2, d * vh / 2, (X + 1) * vw / 2, (Y + 1) * vh / 2);
        // The image wraps the texture's memory without copying it, so it must not be kept beyond
        // this iteration. The row length is passed on because rows may be padded.
        const QImage image(texture->data(), texture->width(), texture->height(), int(texture->rowBytes()),
                           QImage::Format_RGBA8888_Premultiplied);
        painter.setTransform(placement);
        painter.drawImage(QPointF(0, 0), image);
    }
    painter.restore();
    // Asked for after drawing, so tiles that arrive show up in a later frame.
    tileManager_->loadVisibleTiles();
    return true;
}

void MetalRenderer::handleCacheInvalidated(const platform::Notification& notification) {
    const auto it = notification.userInfo.find("imageURL");
    if (it == notification.userInfo.end()) return;
    const std::string* url = it->second.asString();
    if (!url || url->empty()) return;
    if (std::filesystem::path(*url) != imageDocument_.url) return;
    printDiagnosticLine("🔄 MetalRenderer: Image was modified, invalidating pyramid cache");
    // The old levels go before the tiles are requested again, so that loading does not start from
    // them.
    tileManager_->tileLoader()->clearCache(imageDocument_.id);
    tileManager_->loadVisibleTiles();
}

void MetalRenderer::rotateClockwise() { rotate(true); }
void MetalRenderer::rotateCounterClockwise() { rotate(false); }

void MetalRenderer::rotate(bool clockwise) {
    std::weak_ptr<MetalRenderer> weak = weak_from_this();
    platform::DispatchQueue::global(platform::QoS::userInitiated)->async([weak, clockwise] {
        // If the renderer is gone before the job starts, the file is not touched. Otherwise this
        // reference keeps url valid during the rotation, and as it may be the last one, the
        // destructor can run on this queue.
        auto self = weak.lock();
        if (!self) return;
        const auto& url = self->imageDocument_.url;
        auto result = ImageRotationService().rotate(
            url, clockwise ? ImageRotationService::Direction::clockwise : ImageRotationService::Direction::counterClockwise);
        if (result) {
            printDiagnosticLine(std::string(clockwise ? "Image rotated clockwise: " : "Image rotated counter-clockwise: ") +
                                url.filename().string());
            return;
        }
        const auto error = result.error();
        std::string line = "Error rotating image: ";
        line += rotationErrorName(error);
        printDiagnosticLine(line);
        // Widgets belong to the main thread. The closure holds only a copy of the error, so the
        // alert appears even if the renderer has gone; exec then waits until it is dismissed.
        platform::onMain([error] {
            QMessageBox alert(QMessageBox::Warning, QStringLiteral("Rotation Failed"),
                              QStringLiteral("Rotation Failed"));
            alert.setInformativeText(QString::fromStdString("Could not rotate image: " + rotationErrorLocalizedDescription(error)));
            alert.exec();
        });
    });
}

}  // namespace vt
