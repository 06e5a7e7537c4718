// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Palettes/Kit/PBPaletteAnchor.h"
#include "Platform/Foundation/Rect.h"

#include <optional>
#include <vector>

namespace vt {

// The placement maths of floating palettes, on frames with the origin at the bottom left
// (ScreenCoordinateFlip converts from the window system's).

struct PaletteScreen {
    platform::Rect frame;
    platform::Rect visibleFrame;  // without panels and docks
};

// The visible frame of the screen that shows most of `rect`; screens in the system's order,
// so on a tie the earlier screen wins. When no screen shows any of it: `fallback` (the visible
// frame of the window's screen, else of the main screen), which may be nothing.
std::optional<platform::Rect> bestVisibleFrame(const platform::Rect& rect, const std::vector<PaletteScreen>& screens,
                                               const std::optional<platform::Rect>& fallback);

// The origin that keeps a frame inside `area`; a frame larger than the area keeps its left
// and top edges inside.
platform::Point clampedPaletteOrigin(const platform::Rect& frame, const platform::Rect& area);
// The gap between a placed palette and the edges it is placed against.
inline constexpr double placementInset = 12;

// The default origin of a new palette of `size` on the screen whose visible frame is
// `visibleFrame`, next to the editor window's frame when one is given.
platform::Point placedPaletteOrigin(platform::Size size, PBPaletteAnchor anchor, const platform::Rect& visibleFrame,
                                    const std::optional<platform::Rect>& windowFrame);

// The origin a palette moves to when it is ordered front: fully inside `area`. Nothing when
// it would move by half a point or less.
std::optional<platform::Point> screenClampedPaletteOrigin(const platform::Rect& frame, const platform::Rect& area);

// The origin after a drag by the header: up to 16 points may hang over the left, right and
// bottom edges of `area`, nothing over its top. Nothing when it would move by half a point
// or less.
std::optional<platform::Point> dragClampedPaletteOrigin(const platform::Rect& frame, const platform::Rect& area);

}  // namespace vt
