// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaRaw/Layout/PBRawLayout.h"

namespace vt {

// What part of the image the preview shows: a zoom relative to the fit (1 = the whole image
// at 96 % of the limiting side) and the offset of the image's centre from the preview's
// centre, in view points. The operations take the preview rectangle and the pixel size of
// the displayed image (0 × 0 when nothing is displayed); each returns true when the view
// should draw again.
class RawCamera {
public:
    static constexpr double kMinZoom = 0.5;
    static constexpr double kMaxZoom = 16;
    // Length of an animated camera move, in seconds.
    static constexpr double kAnimationSeconds = 0.28;

    float zoom = 1;
    float panX = 0;
    float panY = 0;

    // The scale at zoom 1 of a w × h image in the preview; 0 without an area.
    static double fitScale(const PBRawRect& preview, int w, int h);

    void fit();
    // Keeps at least a quarter of the smaller of image and preview overlapping on each axis.
    void clampPan(const PBRawRect& preview, int w, int h);
    bool panBy(double dx, double dy, const PBRawRect& preview, int w, int h);
    // Changes the zoom keeping the image point under the anchor in place.
    bool zoomBy(float factor, double ax, double ay, const PBRawRect& preview, int w, int h);
    bool setZoom(double z, double ax, double ay, const PBRawRect& preview, int w, int h);

    // ---- scrub zoom: horizontal movement from the press zooms about the press point
    bool scrubActive = false;
    bool scrubMoved = false;
    double scrubAnchorX = 0, scrubAnchorY = 0;
    void beginScrub(double ax, double ay, const PBRawRect& preview);
    void scrubTo(double x, const PBRawRect& preview, int w, int h);
    // Scale of the click zoom that shows one image pixel per point: `displayW` is the
    // displayed image's width, `imageWidth` the full image's.
    double clickZoomInFactor(const PBRawRect& preview, int displayW, int displayH, int imageWidth) const;

    // ---- eased animation, driven by the caller's clock (seconds)
    void animateTo(float zoomTarget, float panXTarget, float panYTarget, double now);
    // Moves the camera to where the animation is at `now`; false once it has ended (or none runs).
    bool tick(double now);
    void cancelAnimation() { animating_ = false; }
    bool animating() const { return animating_; }

private:
    double scrubOffX_ = 0, scrubOffY_ = 0, scrubZoom0_ = 1;
    bool animating_ = false;
    double t0_ = 0;
    float z0_ = 1, z1_ = 1, px0_ = 0, px1_ = 0, py0_ = 0, py1_ = 0;
};

}  // namespace vt
