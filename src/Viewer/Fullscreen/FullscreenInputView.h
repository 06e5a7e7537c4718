// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Foundation/Rect.h"

namespace vt {

// What the coordinator needs of the viewer's input view (the Qt widget, or a test's stand-in).
class FullscreenInputView {
public:
    virtual ~FullscreenInputView() = default;
    // The bounds size with each side raised to at least 1 point.
    virtual platform::Size viewSize() const = 0;
    // The view has a window and that window is the key (active) window.
    virtual bool isInKeyWindow() const = 0;
    // The camera commands "zoomModeOn" and "zoomModeOff".
    virtual void applyZoomMode(bool on) = 0;
};

}  // namespace vt
