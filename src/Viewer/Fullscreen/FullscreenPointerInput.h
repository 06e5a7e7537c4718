// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Rect.h"
#include "Viewer/Fullscreen/MetalFullscreenView.h"

#include <memory>

namespace vt {

// A scroll event as the viewer reads it. Deltas follow the platform's view convention: a
// positive vertical delta scrolls up.
struct FullscreenScroll {
    platform::Point location;
    bool hasPreciseDeltas = false;
    double deltaX = 0;  // precise deltas in points, or line counts
    double deltaY = 0;
    // Control, Option or Command held (Shift does not count).
    bool zoomModifier = false;
};

// The pointer, scroll and pinch handling of the viewer's input view, apart from any toolkit:
// the view hands each event over in view points (origin lower left, y up) and does the
// platform handling when a method answers false. The view is always in zoom mode: a left click
// zooms in (or out with Option) at the pointer, a double click resets, a left drag scrubs the
// zoom, the middle button and the scroll wheel pan, a modified scroll or a pinch zooms.
class FullscreenPointerInput {
public:
    using Coordinator = MetalFullscreenView::Coordinator;

    static constexpr double kScrubMoveThreshold = 3.0;  // points
    static constexpr double kScrollZoomRate = 0.005;
    static constexpr double kLineScrollPoints = 10.0;
    static constexpr double kMinPinchFactor = 0.05;

    std::weak_ptr<Coordinator> keyHandler;
    std::weak_ptr<Coordinator> contextMenuHandler;
    bool middlePanning = false;
    platform::Point middlePanLast;
    bool zoomModeOptionDown = false;
    bool scrubActive = false;
    bool scrubMoved = false;
    platform::Point scrubAnchor;

    // Left button. Each answers false when the event belongs to the platform handling.
    bool mouseDown(platform::Point location, platform::Size view);
    bool mouseDragged(platform::Point location, platform::Size view);
    bool mouseUp(platform::Point location, platform::Size view, int clickCount, bool optionHeld);
    bool scrollWheel(const FullscreenScroll& scroll, platform::Size view);
    // Pinch: false without a coordinator (the event is then ignored).
    bool magnify(double magnification, platform::Point location, platform::Size view);
    // Extra buttons: only button 2 (the middle one) pans.
    bool otherMouseDown(int buttonNumber, platform::Point location);
    bool otherMouseDragged(platform::Point location, platform::Size view);
    bool otherMouseUp();

    // The press ends without a click effect (focus lost, window changed or no longer key,
    // "zoomModeOff").
    void cancelScrub();
    // Option went up or down; true when the zoom cursor must change.
    bool optionChanged(bool optionDown);
    // "zoomModeOn": true (the cursor is set anew from the current Option state);
    // "zoomModeOff": cancels the scrub.
    void applyZoomMode(bool on, bool optionDownNow);

    // The factors of a modified scroll and of a pinch.
    static double scrollZoomFactor(double delta);
    static double pinchFactor(double magnification);

private:
    MetalFullscreenRenderer* renderer(const std::shared_ptr<Coordinator>& coordinator) const;
};

}  // namespace vt
