// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaGrid/Layout/GridGeometry.h"
#include "SkiaGrid/Model/PBGridItem.h"
#include "SkiaGrid/View/PBSkiaGridViewDelegate.h"

#include <cstdint>

namespace vt {

class GridViewCore;

namespace platform {
class NotificationCenter;
}

// The drag pasteboard type that marks a drag as coming from the grid, and its only value.
inline constexpr const char* kGridDragSourceType = "com.plumbrook.dragSource";
inline constexpr const char* kGridDragSourceValue = "skiagrid";

// A press of the primary button as the grid reads it: where, how many clicks in a row
// (2 for a double click) and the modifier keys (GridModifier).
struct GridMouseEvent {
    GridPoint location;
    std::int64_t clickCount = 1;
    std::uint64_t modifiers = 0;
};

// What the pointer and the keys do in the grid: selecting, opening, rating in place, the
// alias-badge click, the item a context menu is for, and when a press turns into a drag.
// The widget turns its events into these calls and runs the drag session it is told to
// start. Main thread.
class GridInput {
public:
    // `center`: where the drag notifications go; none: the default centre.
    explicit GridInput(GridViewCore& view, platform::NotificationCenter* center = nullptr);

    // The delegate sees the key first; then Return, Space and keypad Enter open the
    // primary item, the arrows move the selection, and Page Up, Page Down, Home and End
    // (with or without Control) scroll as a scroll view does. False: not a key of the grid.
    bool keyDown(const GridKeyEvent& event);

    void mouseDown(const GridMouseEvent& event);
    // The item to drag when this move starts a drag (at most once per press), else null.
    GridItemRef mouseDragged(GridPoint location);
    void mouseUp();

    // A context click: the item under the point becomes the only selection (reported) and
    // is answered; null over no item.
    GridItemRef contextMenuItemAtPoint(GridPoint location);

    // A click on the rating row of a selected file: sets its rating. False when the point
    // is not on such a row.
    bool handleRatingClickAtPoint(GridPoint location);
    // Sets the rating in the cell and tells the delegate, changed or not; nothing for a
    // folder.
    void applyRating(std::int64_t rating, const GridItemRef& item);
    // The index of the listed origin whose badge is under the point, or −1.
    std::int64_t aliasOriginIndexAtPoint(GridPoint location) const;

    // The drag session started for the mouse-down item: "PBGridDragBegan" is posted.
    void dragSessionWillBegin();
    // It ended: "PBGridDragEnded" is posted and the press is forgotten.
    void dragSessionEnded();

    GridPoint mouseDownPoint() const { return mouseDownPoint_; }
    const GridItemRef& mouseDownItem() const { return mouseDownItem_; }
    bool isDragging() const { return dragging_; }

private:
    platform::NotificationCenter& center() const;

    GridViewCore& view_;
    platform::NotificationCenter* center_;
    GridPoint mouseDownPoint_;
    // The candidate for a drag, from the press to its release or the end of its drag.
    GridItemRef mouseDownItem_;
    bool dragging_ = false;
};

}  // namespace vt
