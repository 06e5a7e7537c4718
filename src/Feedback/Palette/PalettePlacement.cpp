// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/Palette/PalettePlacement.h"

#include "Feedback/Palette/FeedbackGeometryText.h"

#include <algorithm>

namespace vt::palette_placement {

// Decides whether a stored frame is large enough to use, sets a panel into the corner of a
// reference, and fits a frame to a visible area. The functions share no state and leave their
// arguments unchanged.
std::optional<platform::Rect> storedFrame(std::string_view text) {
    const platform::Rect frame = rectFromText(text);
    if (frame.width > 10 && frame.height > 10) return frame;
    return std::nullopt;
}

platform::Rect bottomRightOf(const platform::Rect& reference, const platform::Size& panel) {
    return {reference.maxX() - panel.width - inset, reference.maxY() - panel.height - inset, panel.width,
            panel.height};
}

platform::Rect clampToScreen(const platform::Rect& frame, const std::optional<platform::Rect>& visibleArea) {
    if (!visibleArea) return frame;
    const platform::Rect& v = *visibleArea;
    const double width = std::min(frame.width, v.width);
    const double height = std::min(frame.height, v.height);
    // The capped width is used here, not the frame's own: in an area from 0 to 1000, a frame 320
    // wide at x 900 moves to 680.
    const double x = std::min(std::max(frame.minX(), v.minX()), v.maxX() - width);
    const double y = std::min(std::max(frame.minY(), v.minY()), v.maxY() - height);
    return {x, y, width, height};
}

}  // namespace vt::palette_placement
