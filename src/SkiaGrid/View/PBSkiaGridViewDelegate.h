// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SkiaGrid/Model/PBGridItem.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vt {

class GridViewCore;

// Modifier keys of an event, as the grid passes them on (⌘ is Ctrl, ⌥ is Alt).
enum GridModifier : std::uint64_t {
    kGridModifierShift = 1u << 0,
    kGridModifierControl = 1u << 1,
    kGridModifierOption = 1u << 2,
    kGridModifierCommand = 1u << 3,
};

// A key press offered to the host before the grid handles it. Key codes are the hardware
// key codes of an ANSI keyboard that the grid's key tables use (GridKeyCode: 36 Return,
// 49 Space, 123 to 126 the arrows, …); −1 for a key without one.
struct GridKeyEvent {
    int keyCode = 0;
    std::uint64_t modifiers = 0;
    bool isRepeat = false;
};

// Everything the grid tells its host. Every call comes on the main thread with the grid as
// first argument. The two optional calls have defaults that stand for "not implemented".
class PBSkiaGridViewDelegate {
public:
    virtual ~PBSkiaGridViewDelegate() = default;

    // A visible cell lacks the thumbnail at this size (256, 512, 1024 or 2048; always 256
    // for folders). Answer later, from any thread, with setThumbnail for the same URL and
    // size; a null picture marks the key as failed.
    virtual void gridViewRequestThumbnailForItem(GridViewCore& view, const GridItemRef& item, int pixelSize) = 0;
    // A user action made the item the primary selection.
    virtual void gridViewSelectionChanged(GridViewCore& view, const GridItemRef& item) = 0;
    virtual void gridViewOpenItem(GridViewCore& view, const GridItemRef& item, std::uint64_t modifiers) = 0;
    virtual void gridViewAltClickItem(GridViewCore& view, const GridItemRef& item) = 0;
    // A click in the rating row set the item's rating (also when it did not change).
    virtual void gridViewSetRatingForItem(GridViewCore& view, std::int64_t rating, const GridItemRef& item) = 0;
    // After a pinch or modified-wheel zoom step, the end of an animated zoom, or a zoom cut
    // short by new items; never for a size the host set.
    virtual void gridViewThumbnailSizeChanged(GridViewCore& view, double size) = 0;
    // After wheel scrolling, scrolling to the selection and the zoom cases above; never for
    // an offset the host set.
    virtual void gridViewScrollOffsetChanged(GridViewCore& view, double offset) = 0;
    // After every relayout, changed or not.
    virtual void gridViewLayoutChanged(GridViewCore& view, double contentHeight, double viewHeight,
                                       std::int64_t columns) = 0;
    // Offered every key press first; true stops the grid's own handling.
    virtual bool gridViewHandleKeyDown(GridViewCore& view, const GridKeyEvent& event) = 0;

    // Optional: a thumbnail asked for is no longer awaited (its cell left the screen before
    // the answer came); an answer that still comes is taken as usual.
    virtual void gridViewWithdrawThumbnailRequest(GridViewCore&, const std::filesystem::path&, int) {}
    // Optional: the multi-selection changed (identifiers in no defined order; at most one
    // when the multi-selection is empty).
    virtual void gridViewMultiSelectionChanged(GridViewCore&, const std::vector<std::string>&) {}
    // Optional: without it the grid accepts no drop.
    virtual bool implementsDropXMPFile() const { return false; }
    virtual void gridViewDropXMPFileOnItem(GridViewCore&, const std::filesystem::path&, const GridItemRef&) {}
};

}  // namespace vt
