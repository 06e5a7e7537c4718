// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Palettes/Kit/PBPaletteResize.h"
#include "Platform/Foundation/Rect.h"

#include <optional>

namespace vt {

// What the resize grip records at mouse-down (screen points, origin bottom left), so that
// the edges that stay put stay put and the grabbed corner keeps its distance to the mouse.
struct PaletteGripAnchor {
    double fixedTop = 0;
    double grabOffsetToBottom = 0;
    double fixedLeft = 0;
    double grabOffsetToRight = 0;
};

PaletteGripAnchor paletteGripAnchor(const platform::Rect& frame, platform::Point mouse);

// The frame while the grip is dragged to `mouse`: the left and top edges never move, each
// side is at least 120 points and at least the window's minimum, and the window stays 8
// points clear of the right and bottom edges of its screen's visible frame. Without a
// screen the size is bounded by the minimum and 4000 points only. Nothing when the frame
// would change by half a point or less.
std::optional<platform::Rect> paletteGripResizedFrame(const PaletteGripAnchor& anchor, PBPaletteResize axes,
                                                      const platform::Rect& frame, platform::Point mouse,
                                                      platform::Size minimumSize,
                                                      const std::optional<platform::Rect>& screenVisibleFrame);

}  // namespace vt
