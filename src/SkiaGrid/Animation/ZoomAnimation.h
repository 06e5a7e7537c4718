// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaGrid/Animation/Easing.h"
#include "SkiaGrid/Layout/GridGeometry.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vt {

// The state of an animated zoom: the cell side and scroll offset move from where they were
// to the target over 0.3 s, and every item glides from its rectangle at the start to its
// cell in the target layout. The layout itself (the column count) only changes at the end.
struct ZoomAnimation {
    bool active = false;
    double eased = 0;
    double from = 0;
    double target = 0;
    double fromScroll = 0;
    double toScroll = 0;
    std::int64_t toColumns = 1;
    GridPoint anchor;
    MediaTime start{};
    // One per item, captured when the zoom (re)starts.
    std::vector<GridRectF> startRects;

    // Whether items are drawn along the zoom: it runs and captured every item.
    bool coversItems(std::size_t itemCount) const { return active && startRects.size() == itemCount; }
    // The item's cell in the target layout.
    GridRectF endRect(std::size_t index) const;
    // Where the item is drawn at the current progress.
    GridRectF displayedRect(std::size_t index) const;
    double currentSize() const { return from + (target - from) * eased; }
    double currentScroll() const { return fromScroll + (toScroll - fromScroll) * eased; }

    // Moves the eased progress to `now`; answers whether the zoom has reached its end.
    bool advance(MediaTime now);
};

}  // namespace vt
