// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/Animation/LayoutTransition.h"

#include <cmath>

namespace vt {

namespace {

// Less than this is no movement, so a rescan that keeps every cell in place does not
// animate.
constexpr float kMoveTolerance = 0.5f;

}  // namespace

// Animates a change of the item list. begin compares the old snapshot with the new list and keeps
// the snapshot only if there is something to show; advance then sets the eased progress, from
// which displayedRect and opacity answer for each item. Reaching the end does not switch the
// transition off: the caller has to call cancel, which also frees the snapshot.
const GridRectF* LayoutTransition::Snapshot::rectOf(std::string_view itemID) const {
    const std::int64_t index = items.indexOf(itemID);
    return index < 0 ? nullptr : &rects[std::size_t(index)];
}

bool LayoutTransition::begin(Snapshot previous, const GridItems& current,
                             const std::function<GridRectF(std::size_t)>& cellRect, double viewHeight,
                             MediaTime now) {
    if (previous.items.empty() || current.empty()) return false;
    std::size_t matched = 0;
    bool moved = false;
    for (std::size_t i = 0; i < current.size(); ++i) {
        const GridRectF* old = previous.rectOf(current[i]->itemID);
        if (!old) continue;
        ++matched;
        // One moved cell is enough, so further cells are not computed, but the loop goes on
        // because matched must be complete.
        if (moved) continue;
        const GridRectF cell = cellRect(i);
        moved = std::fabs(old->left - cell.left) > kMoveTolerance || std::fabs(old->top - cell.top) > kMoveTolerance;
    }
    if (matched == 0) return false;

    GridItemList exiting;
    for (std::size_t i = 0; i < previous.items.size(); ++i) {
        const GridItemRef& item = previous.items[i];
        if (current.contains(item->itemID)) continue;
        const GridRectF& old = previous.rects[i];
        // Only items at least partly inside the view's height need to fade out.
        if (old.bottom > 0 && old.top < viewHeight) exiting.push_back(item);
    }
    // Fewer matches than current items means something is new: 10 matched of 12 leaves two to fade
    // in.
    if (exiting.empty() && !moved && matched >= current.size()) return false;

    old_ = std::move(previous);
    exiting_ = std::move(exiting);
    eased_ = 0;
    start_ = now;
    active_ = true;
    return true;
}

bool LayoutTransition::advance(MediaTime now) {
    const double t = gridAnimationProgress(start_, now);
    eased_ = easeOutCubic(t);
    return t >= 1;
}

void LayoutTransition::cancel() {
    active_ = false;
    old_ = {};
    exiting_.clear();
}

GridRectF LayoutTransition::displayedRect(std::string_view itemID, const GridRectF& cell) const {
    if (!active_) return cell;
    const GridRectF* old = old_.rectOf(itemID);
    return old ? interpolate(*old, cell, eased_) : cell;
}

double LayoutTransition::opacity(std::string_view itemID) const {
    if (!active_ || old_.rectOf(itemID)) return 1;
    return eased_;
}

}  // namespace vt
