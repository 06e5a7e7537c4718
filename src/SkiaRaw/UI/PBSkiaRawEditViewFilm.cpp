// SPDX-License-Identifier: GPL-3.0-or-later
// PBSkiaRawEditView: the film-engine effect's inputs and its baked look in the preview.
#include "SkiaRaw/UI/PBSkiaRawEditView.h"

#include "Develop/Export/OFXRenderHook.h"
#include "SkiaRaw/Film/OFXBakeCapture.h"
#include "Utils/Logging/Log.h"

#include <QPainter>

#include <cstring>

namespace vt {

RawFilmEngine::Hooks PBSkiaRawEditView::makeFilmHooks() {
    RawFilmEngine::Hooks hooks;
    hooks.setNeedsRender = [this] { setNeedsRender(); };
    hooks.hasFullRaster = [this] { return images_.fullRaster != nullptr; };
    hooks.generation = [this] { return decoder_.generation(); };
    hooks.capture = [this] {
        RawFilmEngine::Capture capture = pbCaptureOFXBake(model_, images_.fullRaster);
        if (std::strcmp(className_, kClassName) == 0) {
            capture.render = pbHostOFXRenderBlock();
        } else {
            // The platform-engine view renders through the film-engine host directly.
            capture.render = [](const std::string& identifier, float* rgba, int width, int height,
                                const ValueMap& params) {
                return pbRenderOFXPlugin(identifier, rgba, width, height, params);
            };
        }
        return capture;
    };
    hooks.log = [](const std::string& line) { VT_LOG(line); };
    return hooks;
}

bool PBSkiaRawEditView::showsBakedFilmLook() const {
    if (!film_->enabled() || !film_->identifier() || !film_->image() || !images_.displayImage) return false;
    // In crop mode the preview may show the uncropped frame; the bake is of the cropped one.
    if (shownPreviewImage() != images_.displayImage) return false;
    // A bake of an earlier raster (before a crop or straighten was committed) has another
    // shape: the live develop shows until the new bake lands.
    return images_.fullRaster && film_->imageSourceID() == images_.fullRaster->uniqueID();
}

void PBSkiaRawEditView::drawBakedFilmLook(QPainter& painter, const PBRawRect& dst) {
    const TextureRef& image = film_->image();
    if (!image || image->format() != PixelFormat::rgba16f) return;
    if (bakedFilmSource_ != image) {
        // Converted once per bake to the frame's format, not at every frame.
        const QImage half(image->data(), image->width(), image->height(),
                          static_cast<qsizetype>(image->rowBytes()), QImage::Format_RGBX16FPx4);
        bakedFilmFrame_ = half.convertToFormat(frame_.isNull() ? QImage::Format_ARGB32_Premultiplied : frame_.format());
        bakedFilmSource_ = image;
    } else if (!frame_.isNull() && bakedFilmFrame_.format() != frame_.format()) {
        bakedFilmFrame_ = bakedFilmFrame_.convertToFormat(frame_.format());
    }
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QRectF(dst.left, dst.top, dst.width(), dst.height()), bakedFilmFrame_);
    painter.restore();
}

}  // namespace vt
