// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaRaw/Display/RawDisplaySurface.h"

#include <algorithm>
#include <cmath>

namespace vt {

// Negotiates pixel format, colour space and extended range with a layer, and keeps what was
// requested apart from what the layer reports back. The setters store a request and pass it
// through applyColorDepthToLayer, which alone writes the two active flags; the hooks then report
// the change and ask for a redraw. The layer is a borrowed pointer: it may be null, else it has to
// stay valid for as long as calls are made. Scale and size are plain calculations without state.
RawDisplaySurface::RawDisplaySurface(std::string className, RawDisplayLayer* layer, Hooks hooks)
    : className_(std::move(className)), layer_(layer), hooks_(std::move(hooks)) {}

void RawDisplaySurface::setUp() { applyColorDepthToLayer(); }

void RawDisplaySurface::applyColorDepthToLayer() {
    if (!layer_) {
        deepColorActive_ = false;
        edrActive_ = false;
        return;
    }
    layer_->setPixelFormat(deepColorRequested_ ? RawLayerPixelFormat::rgba16Float : RawLayerPixelFormat::bgra8);
    // The format is read back because the layer may not grant the request; a refused 16-bit format
    // falls through to the 8-bit steps at the end.
    if (deepColorRequested_ && layer_->pixelFormat() == RawLayerPixelFormat::rgba16Float) {
        layer_->setExtendedSRGBColorSpace(true);
        deepColorActive_ = layer_->hasColorSpace();
        if (!deepColorActive_) {
            // A 16-bit layer without its colour space would show wrong colours: stay 8-bit.
            layer_->setPixelFormat(RawLayerPixelFormat::bgra8);
            edrActive_ = false;
            layer_->setWantsExtendedDynamicRange(false);
            return;
        }
        // Extended range depends on deep colour, but its request is remembered: a headroom of 2
        // set while deep colour is off has no effect yet, and takes effect when deep colour comes
        // on, without a new headroom call.
        edrActive_ = edrHeadroomRequested_ > 1.0f;
        layer_->setWantsExtendedDynamicRange(edrActive_);
        return;
    }
    layer_->setExtendedSRGBColorSpace(false);
    layer_->setPixelFormat(RawLayerPixelFormat::bgra8);
    deepColorActive_ = false;
    edrActive_ = false;
    layer_->setWantsExtendedDynamicRange(false);
}

void RawDisplaySurface::setDeepColorEnabled(bool enabled) {
    if (enabled == deepColorRequested_) return;
    deepColorRequested_ = enabled;
    const bool wasActive = deepColorActive_;
    // Runs while the layer still has its old format, and also when the layer then refuses the new
    // one.
    if (hooks_.frameFormatWillChange) hooks_.frameFormatWillChange();
    applyColorDepthToLayer();
    if (deepColorActive_ != wasActive && hooks_.log)
        hooks_.log("[" + className_ + "] deep colour " +
                   (deepColorActive_ ? "ON (RGBA16Float / extended sRGB)" : "OFF (BGRA8 / sRGB)"));
    if (hooks_.updateDrawableSize) hooks_.updateDrawableSize();
    if (hooks_.setNeedsRender) hooks_.setNeedsRender();
}

void RawDisplaySurface::setEDRTargetHeadroom(double headroom) {
    // NaN would slip through the clamp and then compare unequal forever.
    const float value = std::isnan(headroom) ? 1.0f : std::clamp(static_cast<float>(headroom), 1.0f, 64.0f);
    // The comparison is with the stored request, not with the last call, so slow drift adds up:
    // from 2.0, a call with 2.005 is ignored and a later 2.012 is taken.
    if (std::fabs(value - edrHeadroomRequested_) < 0.01f) return;
    edrHeadroomRequested_ = value;
    const bool wasActive = edrActive_;
    applyColorDepthToLayer();
    if (edrActive_ != wasActive && hooks_.log)
        hooks_.log("[" + className_ + "] EDR " + (edrActive_ ? "ON" : "OFF"));
    if (hooks_.setNeedsRender) hooks_.setNeedsRender();
}

// Calls no hooks, so log, drawable size and redraw are left to the caller. The headroom request
// survives and applies again once deep colour is requested anew.
void RawDisplaySurface::revertDeepColor() {
    deepColorRequested_ = false;
    applyColorDepthToLayer();
}

double RawDisplaySurface::backingScale(double windowScale, double screenScale, bool hasWindow) {
    const double scale = hasWindow ? windowScale : screenScale;
    // Written as a test for positive, so that NaN gets the fallback too.
    return scale > 0 ? scale : 2.0;
}

RawDrawableSize RawDisplaySurface::drawableSize(double boundsWidth, double boundsHeight, double scale) {
    const auto side = [scale](double points) {
        const double pixels = scale * points;
        // NaN, zero and negative sizes fail the comparison and give 1. The cap keeps the rounded
        // value within int: 100.3 points at scale 2 are 200.6 pixels, rounded to 201.
        return pixels >= 1 ? static_cast<int>(std::lround(std::min(pixels, 1e9))) : 1;
    };
    return {side(boundsWidth), side(boundsHeight)};
}

}  // namespace vt
