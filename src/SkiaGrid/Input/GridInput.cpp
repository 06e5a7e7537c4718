// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/Input/GridInput.h"

#include "Platform/Notifications/NotificationCenter.h"
#include "SkiaGrid/Input/GridDragThreshold.h"
#include "SkiaGrid/Input/GridKeyCode.h"
#include "SkiaGrid/Input/GridRatingClick.h"
#include "SkiaGrid/View/GridViewCore.h"

namespace vt {

namespace {

// Where the alias-origin badge answers clicks, from the cell's bottom-left corner.
constexpr double kAliasBadgeLeft = 8;
// Left and right are measured from the cell's left edge, top and bottom upwards from its bottom
// edge, which is why the top value is the larger one.
constexpr double kAliasBadgeRight = 54;
constexpr double kAliasBadgeTop = 60;
constexpr double kAliasBadgeBottom = 26;

const char* const kDragBeganNotification = "PBGridDragBegan";
const char* const kDragEndedNotification = "PBGridDragEnded";

}  // namespace

GridInput::GridInput(GridViewCore& view, platform::NotificationCenter* center) : view_(view), center_(center) {}

platform::NotificationCenter& GridInput::center() const {
    return center_ ? *center_ : platform::NotificationCenter::defaultCenter();
}

bool GridInput::keyDown(const GridKeyEvent& event) {
    // A delegate that answers true consumes the key, so it can override any of the grid's own keys
    // below.
    if (auto delegate = view_.delegate(); delegate && delegate->gridViewHandleKeyDown(view_, event)) return true;
    switch (event.keyCode) {
    case kGridKeyReturn:
    case kGridKeySpace:
    case kGridKeyKeypadEnter:
        // The key counts as handled even when nothing is selected or there is no delegate.
        if (const GridItemRef item = view_.selectedItem())
            if (auto delegate = view_.delegate()) delegate->gridViewOpenItem(view_, item, event.modifiers);
        return true;
    case kGridKeyLeftArrow:
        view_.moveSelectionByColumns(-1, 0);
        return true;
    case kGridKeyRightArrow:
        view_.moveSelectionByColumns(1, 0);
        return true;
    case kGridKeyDownArrow:
        view_.moveSelectionByColumns(0, 1);
        return true;
    case kGridKeyUpArrow:
        view_.moveSelectionByColumns(0, -1);
        return true;
    case kGridKeyPageDown:
        view_.scrollByPages(1);
        return true;
    case kGridKeyPageUp:
        view_.scrollByPages(-1);
        return true;
    case kGridKeyHome:
        view_.scrollToEdge(false);
        return true;
    case kGridKeyEnd:
        view_.scrollToEdge(true);
        return true;
    default:
        return false;
    }
}

// A press is offered to the rating row first, then to the alias badge, and only then changes the
// selection. Each earlier taker returns, so one click never does two of these.
void GridInput::mouseDown(const GridMouseEvent& event) {
    const GridPoint p = event.location;
    const bool command = (event.modifiers & kGridModifierCommand) != 0;
    const bool shift = (event.modifiers & kGridModifierShift) != 0;
    const bool single = event.clickCount == 1;
    // Only a plain single click may rate; with Command or Shift it must reach the multi-selection
    // code. Returning here leaves the selection as it is, and the cleared item keeps this press
    // from becoming a drag.
    if (single && !command && !shift && handleRatingClickAtPoint(p)) {
        mouseDownItem_ = nullptr;
        dragging_ = false;
        return;
    }
    // Recorded before the selection changes, so presses with Command or Shift can start a drag as
    // well.
    mouseDownPoint_ = p;
    dragging_ = false;
    mouseDownItem_ = view_.itemAtPoint(p);

    if (single) {
        // The click jumps to the origin's cell. The item is cleared because the pressed cell is no
        // longer the subject, so moving on must not drag it.
        if (const std::int64_t origin = aliasOriginIndexAtPoint(p); origin >= 0) {
            mouseDownItem_ = nullptr;
            view_.selectIndex(origin, true);
            view_.ensureSelectionVisible();
            return;
        }
    }
    const std::int64_t index = view_.indexAtPoint(p);
    // A press on empty space keeps the current selection.
    if (index < 0) return;
    // Both modifier branches need a single click. A double click with Command or Shift falls to
    // the last branch, which selects the item and opens it with those modifiers passed on.
    if (command && single) {
        view_.toggleMultiSelectIndex(index);
    } else if (shift && single) {
        view_.extendMultiSelectToIndex(index);
    } else {
        view_.selectIndex(index, true);
        // Exactly two, so a third quick click does not open the item again.
        if (event.clickCount == 2) {
            const GridItemRef item = view_.items()[std::size_t(index)];
            if (auto delegate = view_.delegate()) {
                if ((event.modifiers & kGridModifierOption) != 0)
                    delegate->gridViewAltClickItem(view_, item);
                else
                    delegate->gridViewOpenItem(view_, item, event.modifiers);
            }
        }
    }
}

GridItemRef GridInput::mouseDragged(GridPoint location) {
    // The distance is taken from the press, not the last move: 3 points across and 4 down make 5,
    // which is enough. Once dragging_ is set, later moves answer null.
    if (dragging_ || !mouseDownItem_ || !passesDragThreshold(mouseDownPoint_, location)) return nullptr;
    dragging_ = true;
    return mouseDownItem_;
}

void GridInput::mouseUp() {
    mouseDownItem_ = nullptr;
    dragging_ = false;
}

GridItemRef GridInput::contextMenuItemAtPoint(GridPoint location) {
    const std::int64_t index = view_.indexAtPoint(location);
    if (index < 0) return nullptr;
    view_.selectIndex(index, true);
    return view_.items()[std::size_t(index)];
}

bool GridInput::handleRatingClickAtPoint(GridPoint location) {
    const std::int64_t index = view_.indexAtPoint(location);
    if (index < 0) return false;
    const GridItemRef item = view_.items()[std::size_t(index)];
    // The item must already be selected, so the first click on an unselected cell selects it and
    // cannot change its rating by accident.
    if (item->isFolder || !view_.selection().isSelected(item->itemID)) return false;
    const auto row = PBRatingRow::forCell(GridRectF::from(view_.cellRectForIndex(std::size_t(index))), view_.labelsOn());
    if (!row) return false;
    const auto slot = ratingSlotAtPoint(*row, location);
    if (!slot) return false;
    // With a rating of 3, clicking the third star gives 0 and clicking the fourth gives 4.
    applyRating(ratingForClickedSlot(*slot, item->rating), item);
    return true;
}

void GridInput::applyRating(std::int64_t rating, const GridItemRef& item) {
    if (!item || item->isFolder) return;
    // The cell shows the new rating at once, without waiting for the delegate; an unchanged rating
    // needs no redraw.
    if (item->rating != rating) {
        item->rating = rating;
        view_.setNeedsRender();
    }
    if (auto delegate = view_.delegate()) delegate->gridViewSetRatingForItem(view_, rating, item);
}

std::int64_t GridInput::aliasOriginIndexAtPoint(GridPoint location) const {
    const GridItemRef item = view_.itemAtPoint(location);
    if (!item || !item->aliasOriginURL) return -1;
    const GridRect cell = view_.cellRectForItemID(item->itemID);
    // A badge that is not shown at this cell width must not answer clicks.
    if (!view_.showsAliasBadge(*item, cell.width)) return -1;
    const double left = cell.left();
    const double bottom = cell.bottom();
    // For a cell with its left edge at 100 and its bottom at 300, the badge answers x from 100 + 8
    // = 108 up to 154 and y from 240 up to 274, the upper ends excluded.
    if (location.x < left + kAliasBadgeLeft || location.x >= left + kAliasBadgeRight ||
        location.y < bottom - kAliasBadgeTop || location.y >= bottom - kAliasBadgeBottom)
        return -1;
    const auto& items = view_.items();
    // The first item with an equal URL wins. An origin that is not in the list gives −1, and the
    // click is then treated as an ordinary one.
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i]->url() == *item->aliasOriginURL) return std::int64_t(i);
    return -1;
}

void GridInput::dragSessionWillBegin() { center().post(kDragBeganNotification); }

void GridInput::dragSessionEnded() {
    // Posted before the state is cleared, so code run by the post still sees isDragging() and the
    // dragged item.
    center().post(kDragEndedNotification);
    dragging_ = false;
    mouseDownItem_ = nullptr;
}

}  // namespace vt
