// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaRaw/Display/RawDisplayLayer.h"

#include <functional>
#include <string>

namespace vt {

// The drawable's size in pixels.
struct RawDrawableSize {
    int width = 1;
    int height = 1;
    bool operator==(const RawDrawableSize&) const = default;
};

// The edit view's colour depth and EDR state: what the owner asked for, applied to the layer,
// and what took effect. `edrActive` implies `deepColorActive`, which implies
// `deepColorRequested`. Main thread only.
class RawDisplaySurface {
public:
    struct Hooks {
        // Drops what was drawn in the old frame format (the profile surface) and waits for
        // drawing already submitted; called before the format changes.
        std::function<void()> frameFormatWillChange;
        std::function<void()> setNeedsRender;
        std::function<void()> updateDrawableSize;
        std::function<void(const std::string&)> log;
    };

    // `className` begins the log lines ("PBSkiaRawEditView", "PBAppleRawEditView"). Without
    // a layer nothing is ever active.
    RawDisplaySurface(std::string className, RawDisplayLayer* layer, Hooks hooks);

    // Applies the starting (8-bit) state to the layer.
    void setUp();

    void setDeepColorEnabled(bool enabled);
    void setEDRTargetHeadroom(double headroom);
    void applyColorDepthToLayer();

    bool deepColorRequested() const { return deepColorRequested_; }
    bool isDeepColorActive() const { return deepColorActive_; }
    bool isEDRActive() const { return edrActive_; }
    float edrHeadroomRequested() const { return edrHeadroomRequested_; }
    // The headroom every frame's develop gets: the requested one while EDR is active, else 1.
    float effectiveEDRHeadroom() const { return edrActive_ ? edrHeadroomRequested_ : 1.0f; }
    double activeEDRHeadroom() const { return effectiveEDRHeadroom(); }

    // The render loop turns deep colour off by itself when a 16-bit frame cannot be made.
    void revertDeepColor();

    // The window's (else the main screen's) scale factor, 2 when that is not positive.
    static double backingScale(double windowScale, double screenScale, bool hasWindow);
    // max(scale × bounds, 1) on each side, in pixels.
    static RawDrawableSize drawableSize(double boundsWidth, double boundsHeight, double scale);

private:
    std::string className_;
    RawDisplayLayer* layer_;
    Hooks hooks_;
    bool deepColorRequested_ = false;
    bool deepColorActive_ = false;
    float edrHeadroomRequested_ = 1.0f;
    bool edrActive_ = false;
};

}  // namespace vt
