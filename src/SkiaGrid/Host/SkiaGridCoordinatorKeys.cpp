// SPDX-License-Identifier: GPL-3.0-or-later
// The keys the grid host takes before the grid's own key handling.
#include "SkiaGrid/Host/SkiaGridCoordinator.h"

#include "SkiaGrid/Input/GridKeyCode.h"
#include "SkiaGrid/View/GridViewCore.h"

#include <algorithm>
#include <cmath>

namespace vt {

namespace fs = std::filesystem;

namespace {

// Zero is a real rating here, so callers must test whether a value is present, not whether it is
// nonzero.
std::optional<std::int64_t> ratingForKey(int keyCode) {
    switch (keyCode) {
        case kGridKey0: return 0;
        case kGridKey1: return 1;
        case kGridKey2: return 2;
        case kGridKey3: return 3;
        case kGridKey4: return 4;
        case kGridKey5: return 5;
        default: return std::nullopt;
    }
}

// Purple has no key. shortcutForLabel in the menu code shows these same digits, so the two must
// change together.
std::optional<XMPColorLabel> labelForKey(int keyCode) {
    switch (keyCode) {
        case kGridKey6: return XMPColorLabel::red;
        case kGridKey7: return XMPColorLabel::yellow;
        case kGridKey8: return XMPColorLabel::green;
        case kGridKey9: return XMPColorLabel::blue;
        default: return std::nullopt;
    }
}

}  // namespace

// Returning true means the key is used up; false leaves it to the grid's own handling. The
// modifier tests differ from block to block, so moving a key between blocks changes which
// combinations it answers to.
bool SkiaGridCoordinator::gridViewHandleKeyDown(GridViewCore& view, const GridKeyEvent& event) {
    const std::uint64_t flags = event.modifiers;
    const bool command = flags & kGridModifierCommand;
    const bool control = flags & kGridModifierControl;
    const bool option = flags & kGridModifierOption;
    const int key = event.keyCode;

    // Zoom takes either Command or Control and ignores Shift and Option, so the plus sign typed as
    // Shift and the equal key works too.
    if (command || control) {
        if (key == kGridKeyEqual || key == kGridKeyKeypadPlus) {
            zoomStep(view, 1.5, event.isRepeat);
            return true;
        }
        if (key == kGridKeyMinus || key == kGridKeyKeypadMinus) {
            // Two thirds undoes the step of 1.5: a size of 120 goes to 180 and back to 120, unless
            // a size limit cut the first step short.
            zoomStep(view, 2.0 / 3.0, event.isRepeat);
            return true;
        }
    }
    if (command) {
        if (key == kGridKeyRightBracket || key == kGridKeyLeftBracket) {
            const auto targets = actionTargets();
            // The left bracket passes true, which means counter-clockwise. With no targets nothing
            // turns, but the key is still used up.
            if (!targets.empty()) rotate(targets, key == kGridKeyLeftBracket);
            return true;
        }
        if (key == kGridKeyDownArrow) {
            if (GridItemRef item = view.selectedItem()) gridViewOpenItem(view, item, flags);
            return true;
        }
        if (key == kGridKeyUpArrow) {
            if (parent_.onGoToParent) parent_.onGoToParent();
            return true;
        }
    }
    // Shift is not tested here, so a digit rates or labels with Shift held as well. Ratings take 0
    // to 5 and labels 6 to 9, so the two lookups cannot both match.
    if (!command && !control && !option) {
        if (const auto rating = ratingForKey(key)) {
            rateActionTargets(view, *rating);
            return true;
        }
        if (const auto label = labelForKey(key)) {
            labelActionTargets(*label);
            return true;
        }
    }
    // The Trash key and Delete, alone: Shift, Ctrl or Alt with them is meant for something else.
    if ((key == kGridKeyBackslash || key == kGridKeyForwardDelete) && flags == 0) {
        if (services_.commands.moveSelectionToTrash) services_.commands.moveSelectionToTrash();
        else moveSelectionToTrash();
        return true;
    }
    // Unlike the trash keys above, F2 tolerates Shift, since only Command, Option and Control are
    // ruled out.
    if (key == kGridKeyF2 && !command && !option && !control) {
        renameSelectedImage(view);
        return true;
    }
    return false;
}

// The step multiplies the view's zoom target and clamps the result to the allowed thumbnail sizes,
// so the last step may be shorter than the factor says.
void SkiaGridCoordinator::zoomStep(GridViewCore& view, double factor, bool isRepeat) {
    const double current = view.zoomTargetSize();
    const double target =
        std::clamp(factor * current, GridViewCore::minimumThumbnailSize, GridViewCore::maximumThumbnailSize);
    // At a limit the clamped target equals the current one and nothing is animated; the small
    // tolerance absorbs rounding. The beep sounds only for a fresh press, so holding the key down
    // at the limit stays quiet.
    if (std::fabs(target - current) > 0.01) view.animateZoomToSize(target);
    else if (!isRepeat) beep();
}

// The targets are read once, so the stars in the view and the ratings passed to applyRating cover
// the same images.
void SkiaGridCoordinator::rateActionTargets(GridViewCore& view, std::int64_t rating) {
    const auto targets = actionTargets();
    // The stars change at once; the sidecars follow.
    for (const auto& url : targets) view.setRatingForURL(rating, url);
    applyRating(rating, targets);
}

// Works on the one selected item, not on actionTargets. No selection or a folder only beeps.
void SkiaGridCoordinator::renameSelectedImage(GridViewCore& view) {
    const GridItemRef item = view.selectedItem();
    if (!item || item->isFolder) {
        beep();
        return;
    }
    if (services_.commands.renameImage) services_.commands.renameImage(item->url());
    else rename(item->url());
}

}  // namespace vt
