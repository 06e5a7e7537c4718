// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaGrid/Animation/Easing.h"
#include "SkiaGrid/Layout/GridGeometry.h"
#include "SkiaGrid/Model/GridItems.h"

#include <functional>
#include <string_view>
#include <vector>

namespace vt {

// The 0.3 s transition after the item list changed: items still listed glide from where
// they were drawn to their new cells, new items fade in, and items that left the list fade
// out where they were.
class LayoutTransition {
public:
    // The previous items and where each was drawn, by its position among them.
    struct Snapshot {
        GridItems items;
        std::vector<GridRectF> rects;

        // Where the item with this identifier was drawn; null when it was not listed.
        const GridRectF* rectOf(std::string_view itemID) const;
    };

    bool isActive() const { return active_; }
    double eased() const { return eased_; }
    // The previous items and their rectangles while the transition runs.
    const Snapshot& old() const { return old_; }
    const GridItemList& exiting() const { return exiting_; }

    // Starts a transition from `previous` to `current` (whose cells `cellRect` gives) when
    // anything visibly changes: an item that was in view left the list, a kept item moved
    // by more than half a point, or an item is new. Nothing starts when either list is
    // empty or the two share no identifier (another folder). Answers whether it started.
    bool begin(Snapshot previous, const GridItems& current, const std::function<GridRectF(std::size_t)>& cellRect,
               double viewHeight, MediaTime now);
    // Moves the eased progress to `now`; answers whether the transition has reached its end.
    bool advance(MediaTime now);
    void cancel();

    // Where a listed item is drawn: between its old rectangle and its cell, or at its cell
    // when it has no old rectangle (it is new and fades in).
    GridRectF displayedRect(std::string_view itemID, const GridRectF& cell) const;
    // Full for items that had a rectangle, the eased progress for new ones.
    double opacity(std::string_view itemID) const;

private:
    bool active_ = false;
    double eased_ = 0;
    MediaTime start_{};
    Snapshot old_;
    GridItemList exiting_;
};

}  // namespace vt
