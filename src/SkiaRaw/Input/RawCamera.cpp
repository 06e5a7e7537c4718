// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Input/RawCamera.h"

#include <algorithm>
#include <cmath>

namespace vt {

namespace {

// Turns panning, anchored zooming, scrubbing and eased moves into the public zoom, panX and panY,
// where pan is the image centre's offset from the preview centre. The interactive paths set new
// values and then call clampPan, while animateTo only records endpoints that tick later writes as
// given. Anchored moves solve for the pan that leaves the chosen image point in place. beginScrub
// has to run before scrubTo, which works from the state saved at the press.
void centre(const PBRawRect& p, double& cx, double& cy) {
    cx = static_cast<float>((static_cast<double>(p.left) + p.right) / 2);
    cy = static_cast<float>((static_cast<double>(p.top) + p.bottom) / 2);
}

bool hasImage(const PBRawRect& preview, int w, int h) {
    return w > 0 && h > 0 && preview.width() > 0 && preview.height() > 0;
}

// Callers test for a finite, positive value first, because NaN fails both comparisons in clamp and
// would come back unchanged.
double clampZoom(double z) { return std::clamp(z, RawCamera::kMinZoom, RawCamera::kMaxZoom); }

// Moves from zoom z0 (> 0) to z keeping the image point under the anchor in place.
void zoomAbout(RawCamera& camera, double z0, double z, double ax, double ay, const PBRawRect& preview, int w,
               int h) {
    double cx, cy;
    centre(preview, cx, cy);
    camera.zoom = static_cast<float>(z);
    // With the preview centre at 400, pan 0 and the anchor at 600, going from zoom 1 to 2 gives 2
    // * (0 + 400 - 600) + 600 - 400 = -200. The image centre moves to 200, and the point that was
    // 200 to its right is now 400 to its right, still at 600.
    camera.panX = static_cast<float>((z / z0) * (camera.panX + cx - ax) + ax - cx);
    camera.panY = static_cast<float>((z / z0) * (camera.panY + cy - ay) + ay - cy);
    // Clamping comes last and wins over the anchor, so near the pan limit the anchored point may
    // shift.
    camera.clampPan(preview, w, h);
}

}  // namespace

double RawCamera::fitScale(const PBRawRect& preview, int w, int h) {
    if (w <= 0 || h <= 0 || !(preview.width() > 0) || !(preview.height() > 0)) return 0;
    // A 4000 × 2000 image in an 800 × 600 preview has ratios 0.2 and 0.3; the smaller one fits
    // both axes, giving 0.192.
    return static_cast<float>(0.96 * std::min(static_cast<double>(preview.width()) / w,
                                              static_cast<double>(preview.height()) / h));
}

void RawCamera::fit() {
    zoom = 1;
    panX = panY = 0;
}

void RawCamera::clampPan(const PBRawRect& preview, int w, int h) {
    if (!hasImage(preview, w, h)) return;
    const double fit = fitScale(preview, w, h);
    if (!(fit > 0)) return;
    auto clampAxis = [&](float& pan, double extentPreview, int pixels) {
        const double s = zoom * fit * pixels;
        // A pan that is not finite, or an image without drawn size, recentres the axis instead of
        // feeding NaN to clamp.
        if (!std::isfinite(pan) || !(s > 0)) {
            pan = 0;
            return;
        }
        // At half the summed extents the image and preview just touch; taking off a quarter of the
        // smaller leaves that much overlap. A 768 wide image in an 800 wide preview gives 784 -
        // 192 = 592.
        const double limit = std::max(0.5 * (s + extentPreview) - 0.25 * std::min(s, extentPreview), 0.0);
        pan = static_cast<float>(std::clamp(static_cast<double>(pan), -limit, limit));
    };
    clampAxis(panX, preview.width(), w);
    clampAxis(panY, preview.height(), h);
}

bool RawCamera::panBy(double dx, double dy, const PBRawRect& preview, int w, int h) {
    if (dx == 0 && dy == 0) return false;
    panX = static_cast<float>(panX + dx);
    panY = static_cast<float>(panY + dy);
    clampPan(preview, w, h);
    // True for any nonzero request, even if clampPan cancelled the movement.
    return true;
}

bool RawCamera::zoomBy(float factor, double ax, double ay, const PBRawRect& preview, int w, int h) {
    // isnormal turns away NaN, infinities, zero and subnormal factors, so the product below starts
    // from a usable number.
    if (!hasImage(preview, w, h) || !std::isnormal(factor) || factor <= 0) return false;
    double z = static_cast<double>(zoom) * factor;
    z = (std::isfinite(z) && z > 0) ? clampZoom(z) : 1.0;
    const double z0 = zoom;
    // At a zoom limit the clamped value equals the current one, so further zooming in that
    // direction asks for no redraw.
    if (!(z0 > 0) || std::fabs(z - z0) < 1e-9) return false;
    zoomAbout(*this, z0, z, ax, ay, preview, w, h);
    return true;
}

bool RawCamera::setZoom(double z, double ax, double ay, const PBRawRect& preview, int w, int h) {
    if (!hasImage(preview, w, h)) return false;
    z = (std::isfinite(z) && z > 0) ? clampZoom(z) : 1.0;
    const double z0 = zoom;
    if (z0 > 0 && std::fabs(z - z0) >= 1e-9) zoomAbout(*this, z0, z, ax, ay, preview, w, h);
    // Unlike zoomBy, this reports true even when the zoom was already at the requested value.
    return true;
}

void RawCamera::beginScrub(double ax, double ay, const PBRawRect& preview) {
    scrubActive = true;
    scrubMoved = false;
    scrubAnchorX = ax;
    scrubAnchorY = ay;
    scrubZoom0_ = zoom;
    // The substitute 1 only keeps the divisions below finite; scrubZoom0_ keeps the raw value,
    // which scrubTo tests again.
    const double z0 = (std::isnormal(scrubZoom0_) && scrubZoom0_ > 0) ? scrubZoom0_ : 1.0;
    double cx, cy;
    centre(preview, cx, cy);
    // Dividing by the zoom stores the anchor's distance from the image centre as it would be at
    // zoom 1, so scrubTo can scale it to any zoom.
    scrubOffX_ = (ax - (panX + cx)) / z0;
    scrubOffY_ = (ay - (panY + cy)) / z0;
}

void RawCamera::scrubTo(double x, const PBRawRect& preview, int w, int h) {
    const double dx = x - scrubAnchorX;
    double z;
    if (!(std::isfinite(scrubZoom0_) && scrubZoom0_ > 0)) {
        z = 1;
    } else if (!std::isfinite(dx)) {
        z = clampZoom(scrubZoom0_);
    } else {
        // The exponential makes equal distances multiply the zoom equally: 100 points right gives
        // about 2.72 times, 100 left about 0.37 times. Starting from the press zoom rather than
        // the last one means that returning to the press position restores it.
        const double product = scrubZoom0_ * std::exp(0.01 * dx);
        z = (std::isfinite(product) && product > 0) ? clampZoom(product) : 1.0;
    }
    double cx, cy;
    centre(preview, cx, cy);
    zoom = static_cast<float>(z);
    // The anchor stays at the press position; the pointer's x affects only the zoom.
    panX = static_cast<float>(scrubAnchorX - scrubOffX_ * z - cx);
    panY = static_cast<float>(scrubAnchorY - scrubOffY_ * z - cy);
    clampPan(preview, w, h);
}

double RawCamera::clickZoomInFactor(const PBRawRect& preview, int displayW, int displayH, int imageWidth) const {
    // Zero means there is no usable factor, and zoomBy refuses it.
    if (imageWidth <= 0 || displayW <= 0 || displayH <= 0) return 0;
    const double fd = fitScale(preview, displayW, displayH);
    return (static_cast<double>(displayW) / imageWidth) / std::max(fd, 0.000001) /
           std::max(static_cast<double>(zoom), 0.000001);
}

void RawCamera::animateTo(float zoomTarget, float panXTarget, float panYTarget, double now) {
    z0_ = zoom;
    // The floor keeps the zoom ratio in tick positive. Neither the zoom range nor the pan limits
    // are applied to the targets here.
    z1_ = std::max(zoomTarget, 0.0001f);
    px0_ = panX;
    px1_ = panXTarget;
    py0_ = panY;
    py1_ = panYTarget;
    t0_ = now;
    animating_ = true;
}

bool RawCamera::tick(double now) {
    if (!animating_) return false;
    const double t = std::clamp((now - t0_) / kAnimationSeconds, 0.0, 1.0);
    // Cubic ease-out: halfway through the time e is already 0.875, so a move from zoom 1 to 4
    // stands at about 3.36.
    const double e = 1 - std::pow(1 - t, 3);
    // Geometric in zoom: every frame scales by the same ratio.
    zoom = static_cast<float>(z0_ * std::pow(static_cast<double>(z1_) / std::max(z0_, 0.0001f), e));
    panX = static_cast<float>(px0_ + (px1_ - px0_) * e);
    panY = static_cast<float>(py0_ + (py1_ - py0_) * e);
    if (t >= 1) {
        // Land exactly on the target.
        zoom = z1_;
        panX = px1_;
        panY = py1_;
        animating_ = false;
    }
    // The tick that lands on the target still returns true so that the final position is drawn;
    // the next one returns false.
    return true;
}

}  // namespace vt
