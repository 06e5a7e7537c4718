// SPDX-License-Identifier: GPL-3.0-or-later
#include "Viewer/Fullscreen/FullscreenPointerInput.h"

#include <algorithm>
#include <cmath>

namespace vt {

// Turns pointer, scroll and pinch events into zoom, pan and scrub calls on the renderer, which is
// reached through the weakly held keyHandler. A left press anchors a scrub and drags zoom from
// that anchor. The release then ends the scrub, or acts as a click if the pointer stayed below the
// move threshold. Zoom changes are followed by syncZoomBindings so that the bound values match the
// renderer; pans leave the zoom alone and skip it. The middle button keeps its own state, apart
// from the scrub's.
MetalFullscreenRenderer* FullscreenPointerInput::renderer(const std::shared_ptr<Coordinator>& coordinator) const {
    return coordinator ? coordinator->renderer() : nullptr;
}

bool FullscreenPointerInput::mouseDown(platform::Point location, platform::Size view) {
    const auto coordinator = keyHandler.lock();
    if (!coordinator) return false;
    scrubActive = true;
    scrubMoved = false;
    scrubAnchor = location;
    if (MetalFullscreenRenderer* r = renderer(coordinator)) r->beginScrub(location, view);
    return true;
}

bool FullscreenPointerInput::mouseDragged(platform::Point location, platform::Size view) {
    const auto coordinator = keyHandler.lock();
    if (!scrubActive || !coordinator) return false;
    const double dx = location.x - scrubAnchor.x;
    const double dy = location.y - scrubAnchor.y;
    // Stays set until the press ends, so dragging back to the start is not a click. An offset of
    // (2, 2) is about 2.83 points and still a click; (3, 0) is a move.
    if (std::sqrt(dx * dx + dy * dy) >= kScrubMoveThreshold) scrubMoved = true;
    // The zoom follows from the first drag event on, also below the click threshold.
    if (MetalFullscreenRenderer* r = renderer(coordinator)) {
        // dx is the whole distance since the press, not the step since the last event, because
        // scrubZoom works from the zoom stored by beginScrub.
        r->scrubZoom(dx, view);
        coordinator->syncZoomBindings();
    }
    return true;
}

bool FullscreenPointerInput::mouseUp(platform::Point location, platform::Size view, int clickCount, bool optionHeld) {
    // After cancelScrub the release lands here, so a cancelled press has no click effect.
    if (!scrubActive) return false;
    scrubActive = false;
    const auto coordinator = keyHandler.lock();
    if (!scrubMoved && coordinator) {
        if (MetalFullscreenRenderer* r = renderer(coordinator)) {
            // A first click zooms at once; when the second release arrives with a count of 2, zoom
            // and pan return to the centred fit.
            if (clickCount < 2) {
                r->zoomBy(optionHeld ? 0.5 : 2.0, location, view);
            } else {
                r->zoom = 1;
                r->pan = {0, 0};
            }
            coordinator->syncZoomBindings();
        }
    }
    scrubMoved = false;
    return true;
}

double FullscreenPointerInput::scrollZoomFactor(double delta) {
    // The exponential makes opposite deltas cancel: 100 gives about 1.65 and -100 about 0.61,
    // whose product is 1. A non-finite delta gives 1, which zoomBy treats as no change.
    return std::isfinite(delta) ? std::exp(delta * kScrollZoomRate) : 1.0;
}

double FullscreenPointerInput::pinchFactor(double magnification) {
    const double factor = 1 + magnification;
    // A magnification of 0.25 gives 1.25. At -1 or below the sum would be zero or negative, which
    // zoomBy rejects, so the floor keeps a strong pinch zooming out.
    return std::isfinite(factor) ? std::max(factor, kMinPinchFactor) : kMinPinchFactor;
}

bool FullscreenPointerInput::scrollWheel(const FullscreenScroll& scroll, platform::Size view) {
    const auto coordinator = keyHandler.lock();
    if (!coordinator) return false;
    MetalFullscreenRenderer* r = renderer(coordinator);
    if (scroll.zoomModifier) {
        // A modified scroll without vertical movement is still consumed, so it does not turn into
        // a pan.
        if (scroll.deltaY == 0) return true;
        if (r) {
            r->zoomBy(scrollZoomFactor(scroll.deltaY), scroll.location, view);
            coordinator->syncZoomBindings();
        }
        return true;
    }
    // Line counts are scaled to points: 3 lines become 30.
    const double scale = scroll.hasPreciseDeltas ? 1.0 : kLineScrollPoints;
    double dx = scroll.deltaX * scale;
    double dy = scroll.deltaY * scale;
    if (!std::isfinite(dx)) dx = 0;
    if (!std::isfinite(dy)) dy = 0;
    // Pan has y pointing up, so scrolling up must move the image down to show what lies above.
    if (r) r->panBy({dx, -dy}, view);
    return true;
}

bool FullscreenPointerInput::magnify(double magnification, platform::Point location, platform::Size view) {
    const auto coordinator = keyHandler.lock();
    if (!coordinator) return false;
    if (MetalFullscreenRenderer* r = renderer(coordinator)) {
        r->zoomBy(pinchFactor(magnification), location, view);
        coordinator->syncZoomBindings();
    }
    return true;
}

bool FullscreenPointerInput::otherMouseDown(int buttonNumber, platform::Point location) {
    if (buttonNumber != 2) return false;
    middlePanning = true;
    middlePanLast = location;
    return true;
}

bool FullscreenPointerInput::otherMouseDragged(platform::Point location, platform::Size view) {
    if (!middlePanning) return false;
    if (MetalFullscreenRenderer* r = renderer(keyHandler.lock()))
        r->panBy({location.x - middlePanLast.x, location.y - middlePanLast.y}, view);
    // Moves on with every drag, also without a renderer, so the next pan covers just the latest
    // step.
    middlePanLast = location;
    return true;
}

bool FullscreenPointerInput::otherMouseUp() {
    if (!middlePanning) return false;
    middlePanning = false;
    return true;
}

void FullscreenPointerInput::cancelScrub() {
    // The zoom reached so far is kept; further drags and the release answer false until the next
    // press.
    scrubActive = false;
    scrubMoved = false;
}

bool FullscreenPointerInput::optionChanged(bool optionDown) {
    if (optionDown == zoomModeOptionDown) return false;
    zoomModeOptionDown = optionDown;
    return true;
}

void FullscreenPointerInput::applyZoomMode(bool on, bool optionDownNow) {
    // Takes over the present key state, so that optionChanged reports changes from here on.
    if (on) zoomModeOptionDown = optionDownNow;
    else cancelScrub();
}

}  // namespace vt
