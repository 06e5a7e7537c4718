// SPDX-License-Identifier: GPL-3.0-or-later
#include "Viewer/Fullscreen/MetalFullscreenRenderer.h"

#include "Cache/MultiResolutionCache.h"
#include "Metadata/Undo/SidecarUndoHook.h"
#include "Utils/Logging/Log.h"

#include <algorithm>
#include <cmath>

namespace vt {

namespace {

// Keeps the zoom and pan of the shown texture and turns them into the quad that frame returns.
// Zoom is a factor on the fitted size, and pan is the offset of the image centre from the view
// centre in view points, y up. zoomBy, scrubZoom and panBy finish a change with clampPan so the
// image cannot be lost outside the view. scrubZoom relies on the zoom and image point stored by
// beginScrub. Rotation bypasses this geometry and goes to the rotation writer with an undo
// transaction.
bool isPositiveFinite(double value) { return std::isfinite(value) && value > 0; }

double clampZoom(double zoom) {
    return std::clamp(zoom, MetalFullscreenRenderer::kMinZoom, MetalFullscreenRenderer::kMaxZoom);
}

double clampAxis(double p, double view, double displayed) {
    if (!std::isfinite(p) || view <= 0 || displayed <= 0) return 0;
    // Leaves a quarter of the smaller extent in view: with view 1000 and image 2000 the limit is
    // 1500 - 250 = 1250, where 250 points still overlap.
    const double limit = std::max(0.0, (view + displayed) * 0.5 - std::min(view, displayed) * 0.25);
    return std::clamp(p, -limit, limit);
}

}  // namespace

// Both sides come out finite and at least 1, so frame can divide by them.
platform::Size fullscreenViewSize(double width, double height) {
    return {std::isfinite(width) ? std::max(width, 1.0) : 1.0, std::isfinite(height) ? std::max(height, 1.0) : 1.0};
}

MetalFullscreenRenderer::MetalFullscreenRenderer(RotationWriter rotationWriter)
    : rotationWriter_(std::move(rotationWriter)) {
    if (!rotationWriter_) {
        rotationWriter_ = [](const URL& image, std::int64_t turns, std::shared_ptr<SidecarUndoTransaction> transaction,
                             RotationCompletion completion) {
            MultiResolutionCache::shared().writeRotationAndRotateLevels(image, turns, std::move(transaction),
                                                                       std::move(completion));
        };
    }
}

std::optional<platform::Size> MetalFullscreenRenderer::displayedSize(platform::Size view) const {
    const TextureRef& shown = shownTexture();
    if (!shown) return std::nullopt;
    const double tw = shown->width();
    const double th = shown->height();
    if (view.width <= 0 || view.height <= 0 || tw <= 0 || th <= 0) return std::nullopt;
    // The tighter axis decides: a 4000 x 2000 texture in a 1000 x 800 view has ratios 0.25 and
    // 0.4, so it shows at 1000 x 500 for zoom 1.
    const double fit = std::min(view.width / tw, view.height / th);
    if (!(fit > 0)) return std::nullopt;
    return platform::Size{fit * tw * zoom, fit * th * zoom};
}

void MetalFullscreenRenderer::clampPan(platform::Size view) {
    const auto displayed = displayedSize(view);
    // Without a texture or a usable view there is nothing to clamp against, and pan stays as it
    // is.
    if (!displayed) return;
    pan.x = clampAxis(pan.x, view.width, displayed->width);
    pan.y = clampAxis(pan.y, view.height, displayed->height);
}

bool MetalFullscreenRenderer::zoomBy(double factor, platform::Point anchor, platform::Size view) {
    if (!isPositiveFinite(factor)) return false;
    const double z0 = zoom;
    double z = z0 * factor;
    // A product that overflows or shrinks to zero falls back to the fitted zoom.
    z = isPositiveFinite(z) ? clampZoom(z) : 1.0;
    // At a zoom limit the call ends here, so the pan does not drift while the zoom stands still.
    if (z0 <= 0 || std::fabs(z - z0) < 1e-9) return false;
    zoom = z;
    // Uses the clamped zoom, not the requested factor; otherwise the anchor would slip when a
    // limit cuts the step short.
    const double r = z / z0;
    const platform::Point c{anchor.x - view.width / 2, anchor.y - view.height / 2};
    // Keeps the image point under the anchor in place. With the anchor 100 right of centre, pan 0
    // and r = 2, that point would move to 200, so pan becomes -100.
    pan = {c.x + (pan.x - c.x) * r, c.y + (pan.y - c.y) * r};
    clampPan(view);
    return true;
}

void MetalFullscreenRenderer::beginScrub(platform::Point point, platform::Size view) {
    scrubAnchor = point;
    scrubZoom0 = zoom;
    const double z = isPositiveFinite(zoom) ? zoom : 1.0;
    // Stores the pressed image point relative to the image centre at zoom 1: 100 points away at
    // zoom 2 is stored as 50.
    scrubOff = {(point.x - (view.width / 2 + pan.x)) / z, (point.y - (view.height / 2 + pan.y)) / z};
}

void MetalFullscreenRenderer::scrubZoom(double dx, platform::Size view) {
    double z;
    if (!isPositiveFinite(scrubZoom0)) {
        z = 1.0;
    } else if (!std::isfinite(dx)) {
        z = clampZoom(scrubZoom0);
    } else {
        // Scales the zoom at the press, so returning to the anchor restores it. About 69 points to
        // the right double it, the same to the left halve it.
        const double p = std::exp(dx * 0.01) * scrubZoom0;
        z = (std::isinf(p) || p == 0) ? 1.0 : clampZoom(p);
    }
    zoom = z;
    // Puts the stored point back under the anchor: an offset of 50 at zoom 4 sets the image centre
    // 200 left of the press.
    pan = {scrubAnchor.x - scrubOff.x * z - view.width / 2, scrubAnchor.y - scrubOff.y * z - view.height / 2};
    clampPan(view);
}

void MetalFullscreenRenderer::panBy(platform::Point delta, platform::Size view) {
    if (delta.x == 0 && delta.y == 0) return;
    pan = {pan.x + delta.x, pan.y + delta.y};
    clampPan(view);
}

void MetalFullscreenRenderer::applyZoomBinding(double zoomScale) {
    // The negated test also returns for NaN, while an infinite value passes and becomes 1 below.
    if (!(std::fabs(zoom - zoomScale) > 0.001)) return;
    zoom = isPositiveFinite(zoomScale) ? clampZoom(zoomScale) : 1.0;
    // A zoom from the binding has no anchor point, so the image is centred again.
    pan = {0, 0};
}

void MetalFullscreenRenderer::rotateBy(std::int8_t quarterTurns) {
    if (!currentImageURL) return;
    const URL image = *currentImageURL;
    std::shared_ptr<SidecarUndoTransaction> transaction = SidecarUndoHook::begin("Rotate");
    // The callback shares the transaction, which keeps it alive until the writer reports its
    // result.
    rotationWriter_(image, quarterTurns, transaction,
                    [transaction, name = image.filename().string()](const Result<XMPOrientation, XMPWriterError>& result) {
                        // Also after a failure, so that a partial sidecar change is one undo step.
                        if (transaction) transaction->finish();
                        if (result.ok())
                            VT_BLOG("🔄 XMP rotation: " + name + " → tiff:Orientation " +
                                    std::to_string(result.value().exifValue()));
                        else
                            VT_BLOG("❌ Error rotating image: " + result.error().description());
                    });
}

std::optional<FullscreenFrame> MetalFullscreenRenderer::frame(platform::Size view) const {
    const TextureRef& shown = shownTexture();
    if (!shown) return std::nullopt;
    const platform::Size v = fullscreenViewSize(view.width, view.height);
    const double tw = shown->width();
    const double th = shown->height();
    // A texture without size gives fit 0, which collapses the quad to a point.
    const double fit = (tw >= 1 && th >= 1) ? std::min(v.width / tw, v.height / th) : 0.0;
    // Clip space is 2 wide, so this ratio is half the quad's width: an image as wide as the view
    // gives 1.
    const float hx = float(tw * fit * zoom / v.width);
    const float hy = float(th * fit * zoom / v.height);
    // The factor 2 turns view points into clip units: a pan of 250 in a view 1000 wide gives 0.5.
    const float ox = float(2 * pan.x / v.width);
    const float oy = float(2 * pan.y / v.height);
    FullscreenFrame frame;
    frame.texture = shown;
    // Bottom corners take texture row coordinate 1 because clip space points up while the texture
    // starts at the top.
    frame.vertices = {{
        {{-hx + ox, -hy + oy}, {0, 1}},
        {{hx + ox, -hy + oy}, {1, 1}},
        {{-hx + ox, hy + oy}, {0, 0}},
        {{hx + ox, hy + oy}, {1, 0}},
    }};
    return frame;
}

}  // namespace vt
