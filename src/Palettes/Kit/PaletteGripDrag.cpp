// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/Kit/PaletteGripDrag.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vt {
namespace {

// Turns a grip drag into frames by measuring every mouse position against the anchor instead of
// the previous frame, so clamping or skipped moves do not build up an error. An axis that cannot
// be resized keeps the current frame's values. Where the minimum size and the screen limit
// conflict, the minimum wins.
constexpr double smallestSide = 120;
constexpr double screenMargin = 8;
constexpr double sideWithoutScreen = 4000;

}  // namespace

PaletteGripAnchor paletteGripAnchor(const platform::Rect& frame, platform::Point mouse) {
    // The offsets are signed: a mouse inside the frame gives a positive offset to the bottom edge
    // and a negative one to the right edge.
    return {frame.maxY(), mouse.y - frame.minY(), frame.minX(), mouse.x - frame.maxX()};
}

std::optional<platform::Rect> paletteGripResizedFrame(const PaletteGripAnchor& anchor, PBPaletteResize axes,
                                                      const platform::Rect& frame, platform::Point mouse,
                                                      platform::Size minimumSize,
                                                      const std::optional<platform::Rect>& screenVisibleFrame) {
    const double minH = std::max(smallestSide, minimumSize.height);
    // Without a screen the lowest double makes the later max with floorY a no-op.
    const double floorY = screenVisibleFrame ? screenVisibleFrame->minY() + screenMargin
                                             : std::numeric_limits<double>::lowest();
    const double maxH = screenVisibleFrame ? std::max(minH, anchor.fixedTop - floorY) : sideWithoutScreen;

    double h = frame.height, y = frame.y, w = frame.width;
    if (axes.contains(PBPaletteResize::vertical)) {
        const double bottom = std::max(mouse.y - anchor.grabOffsetToBottom, floorY);
        // With the top fixed at 500 and a grab offset of 5, a mouse at y 305 puts the bottom at
        // 300 and gives height 200.
        h = std::min(maxH, std::max(minH, anchor.fixedTop - bottom));
        // Derived from the clamped height, so the top edge holds even when a limit stops the drag.
        y = anchor.fixedTop - h;
    }
    if (axes.contains(PBPaletteResize::horizontal)) {
        const double minW = std::max(smallestSide, minimumSize.width);
        const double maxW = screenVisibleFrame
                                ? std::max(minW, screenVisibleFrame->maxX() - screenMargin - anchor.fixedLeft)
                                : sideWithoutScreen;
        w = std::min(std::max(maxW, minW), std::max(minW, mouse.x - anchor.grabOffsetToRight - anchor.fixedLeft));
    }
    // y is compared as well, because the frame's top may differ from the anchor's while the height
    // is unchanged.
    if (std::abs(h - frame.height) > 0.5 || std::abs(y - frame.y) > 0.5 || std::abs(w - frame.width) > 0.5)
        return platform::Rect{frame.x, y, w, h};
    return std::nullopt;
}

}  // namespace vt
