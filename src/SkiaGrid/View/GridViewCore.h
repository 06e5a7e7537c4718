// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Platform/Image/Picture.h"
#include "SkiaGrid/Animation/LayoutTransition.h"
#include "SkiaGrid/Animation/ZoomAnimation.h"
#include "SkiaGrid/Layout/GridGeometry.h"
#include "SkiaGrid/Model/GridItems.h"
#include "SkiaGrid/Model/GridSelection.h"
#include "SkiaGrid/Thumbnails/GridThumbnails.h"
#include "SkiaGrid/View/GridFrame.h"
#include "SkiaGrid/View/PBSkiaGridViewDelegate.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vt {

namespace platform {
class DispatchTimer;
}

// A wheel event as the grid reads it: the vertical delta, in lines or in points.
struct GridWheelEvent {
    double deltaY = 0;
    // The device counts lines (a mouse wheel's notches) rather than precise points.
    bool lineDeltas = false;
    // ⌘ or ⌥ held: the wheel zooms instead of scrolling.
    bool zoomModifier = false;
    GridPoint location;
};

// The thumbnail grid's state and rules without a display: the item list and its layout,
// scrolling, the three kinds of zoom, the animated transition between item lists, the
// thumbnails and what one frame draws. The widget (PBSkiaGridView) feeds it sizes and
// events and paints its frames; tests drive it directly on a manual clock. Main thread,
// except where a call says otherwise.
class GridViewCore : public std::enable_shared_from_this<GridViewCore> {
    struct Passkey {};

public:
    static constexpr double minimumThumbnailSize = 50;
    static constexpr double maximumThumbnailSize = 1024;

    static std::shared_ptr<GridViewCore> create(GridThumbnails::Options options = {});
    GridViewCore(Passkey, GridThumbnails::Options options);
    ~GridViewCore();
    GridViewCore(const GridViewCore&) = delete;
    GridViewCore& operator=(const GridViewCore&) = delete;

    void setDelegate(const std::shared_ptr<PBSkiaGridViewDelegate>& delegate) { delegate_ = delegate; }
    std::shared_ptr<PBSkiaGridViewDelegate> delegate() const { return delegate_.lock(); }

    // MARK: properties

    double thumbnailSize() const { return thumb_; }
    // Notes an interaction, clamps to 50…1024, ignores changes below 0.01, relays out and
    // redraws; tells the delegate nothing.
    void setThumbnailSize(double size);
    // The same without the interaction: the host restoring the saved size when it takes the
    // view, which the user did not do and which must not hold back the first screen.
    void restoreThumbnailSize(double size);
    double scrollOffset() const { return scroll_; }
    // Clamps and redraws; tells the delegate nothing.
    void setScrollOffset(double offset);
    double contentHeight() const { return contentHeight_; }
    std::int64_t columns() const { return columns_; }
    double spacing() const;
    double rowPitch() const;
    bool webUploadBlinkPhase() const { return webUploadBlinkPhase_; }
    void setWebUploadBlinkPhase(bool phase);
    // Selection changes never scroll when set.
    bool disableAutoScroll = false;

    // MARK: items and selection

    // Replaces the items, keeping the objects given. A running zoom first ends at its target
    // (size and offset reported); identifiers no longer listed leave the selection; then
    // the layout is redone and a transition animates what moved, appeared or left.
    void setItems(GridItemList items);
    const GridItemList& items() const { return items_.list(); }
    // The item listed under the identifier, or null; its position, or −1.
    GridItemRef itemWithID(const std::string& itemID) const { return items_.itemWithID(itemID); }
    std::int64_t indexOfItemID(const std::string& itemID) const { return items_.indexOf(itemID); }
    // The host's selection: scrolls it into view; tells the delegate nothing. An identifier
    // that is not listed counts as none.
    void setSelectedItemID(const std::optional<std::string>& itemID);
    const std::optional<std::string>& selectedItemID() const { return selection_.primary(); }
    std::vector<std::string> selectedItemIDs() const { return selection_.selectedItemIDs(); }
    GridItemRef selectedItem() const;
    GridSelection& selection() { return selection_; }
    const GridSelection& selection() const { return selection_; }
    // Reports the multi-selection to the delegate (when it wants it) and to accessibility.
    void notifyMultiSelection();

    // The user's selection. Each ignores an index outside the list.
    // One item alone: empties a multi-selection; a new primary selection scrolls into view
    // and, with `notify`, is reported to the delegate.
    void selectIndex(std::int64_t index, bool notify);
    // The first item, reported, when nothing is selected.
    void selectFirstIfNone();
    // Command-click (GridSelection::toggle); an added item is reported as the selection.
    void toggleMultiSelectIndex(std::int64_t index);
    // Shift-click (GridSelection::extend); the primary selection is not reported.
    void extendMultiSelectToIndex(std::int64_t index);
    // Every image joins the multi-selection; the first image becomes the primary selection
    // (reported) unless the primary selection is an image already.
    void selectAllImages();
    // The arrow keys: dx columns and dy rows (arrowTarget), reported. Without a listed
    // primary selection the first item is selected.
    void moveSelectionByColumns(std::int64_t dx, std::int64_t dy);
    // Set by the widget: announces a change of the primary selection or the
    // multi-selection to accessibility clients.
    std::function<void()> onAccessibilitySelectionChanged;

    // MARK: cell updates pushed by the host

    // Every file cell of that path takes the rating; redraws when any changed. Any thread:
    // off the main thread the call is carried over to it.
    void setRatingForURL(std::int64_t rating, const std::filesystem::path& url);
    // Likewise for the colour label; none clears it.
    void setLabelColorForURL(std::optional<std::uint32_t> labelColor, const std::filesystem::path& url);
    // A listed item's sidecar facts (hasEdits follows the mask); redraws unless all four
    // were already so.
    void applyXMPRating(std::int64_t rating, std::uint64_t editsMask, bool hasXMP,
                        std::optional<std::uint32_t> labelColor, const std::string& itemID);
    // The index of the cell under a valid sidecar drag, −1 for none; a change redraws.
    std::int64_t xmpDropIndex() const { return xmpDropIndex_; }
    void setXMPDropIndex(std::int64_t index);
    // Changes a listed folder's count and redraws when it differs.
    void setSubCount(std::int64_t count, const std::string& itemID);

    // MARK: thumbnails

    // Any thread.
    void setThumbnail(const platform::Picture& image, const std::filesystem::path& url, int pixelSize);
    void invalidateThumbnailForURL(const std::filesystem::path& url);
    void invalidateAllThumbnails();
    // Any thread.
    void noteRotationForURL(const std::filesystem::path& url, std::int64_t quarterTurns);
    GridThumbnails& thumbnails() { return *thumbnails_; }
    // A zoom step: thumbnail work waits until the cell side rests.
    void noteInteraction();
    // The size cells ask their thumbnails in at the current cell side and backing scale.
    int desiredPixelSize() const;

    // MARK: zoom

    // Animates the cell side to `size` over 0.3 s, anchored at the selected cell when it is
    // in view, else at the middle of the view.
    void animateZoomToSize(double size);
    // Sets the cell side at once, keeping the row under the anchor's y in place.
    void zoomToSize(double size, GridPoint anchor);
    // The running zoom's target, else the cell side.
    double zoomTargetSize() const;
    bool isZoomAnimating() const;
    // Stops a zoom where it is: no relayout, no callback.
    void cancelZoomAnimation();
    // Pinch: the magnification of the gesture step at the location.
    void magnify(double magnification, GridPoint location);
    void scrollWheel(const GridWheelEvent& event);
    // The scroll-view keys: Page Down (+1) and Page Up (−1) move by the view's height less a
    // strip of context; Home and End go to the top and the end. The selection stays; a
    // change is reported.
    void scrollByPages(double pages);
    void scrollToEdge(bool end);

    // MARK: geometry

    GridRect cellRectForIndex(std::size_t index) const;
    // The zero rectangle for an identifier that is not listed.
    GridRect cellRectForItemID(const std::string& itemID) const;
    std::int64_t indexAtPoint(GridPoint point) const;
    GridItemRef itemAtPoint(GridPoint point) const;
    std::int64_t columnsForThumb(double thumb) const;
    GridRectF zoomEndRectForIndex(std::size_t index) const;
    // Scrolls the primary selection into view with a 12-point margin.
    void ensureSelectionVisible();
    // Whether the cell of the item, drawn `cellWidth` wide, shows the alias-origin badge.
    bool showsAliasBadge(const PBGridItem& item, double cellWidth);
    // Whether cells carry a name strip (the rating row then sits above it).
    bool labelsOn() const;

    // MARK: the view's size and window

    // A resize: relayout, then a frame at once during a live resize, else a scheduled one.
    void setFrameSize(double width, double height, bool liveResize);
    double viewWidth() const { return width_; }
    double viewHeight() const { return height_; }
    // Pixels per point of the window (of the main screen without one); 2 for a value ≤ 0.
    void setBackingScale(double scale);
    double backingScale() const { return backingScale_; }
    struct PixelSize {
        double width = 1;
        double height = 1;
        bool operator==(const PixelSize&) const = default;
    };
    PixelSize drawableSize() const { return drawableSize_; }
    // The view entered a window (or its screen changed): sizes, layout and a frame.
    void viewDidMoveToWindow();
    void viewDidChangeBackingProperties();

    // MARK: frames

    // Asks for a frame; requests within one main-queue turn give one frame.
    void setNeedsRender();
    // Works out a frame now and hands it to onFrame; nothing while canRender says no.
    void renderNow();
    GridFrame buildFrame();
    // Set by the widget: whether a frame can be shown (a visible window), and the frame.
    std::function<bool()> canRender;
    std::function<void(GridFrame)> onFrame;

    const ZoomAnimation& zoomAnimation() const { return zoom_; }
    const LayoutTransition& layoutTransition() const { return transition_; }

private:
    void noteSelectionChangedForAccessibility();
    void relayout();
    void clampScroll();
    // Stores the offset clamped, reports it and redraws.
    void scrollToReported(double offset);
    std::vector<GridRectF> displayedRects() const;
    void beginLayoutTransition(LayoutTransition::Snapshot previous);
    void cancelLayoutAnimation();
    void layoutTick();
    void zoomTick();
    void finishZoom();
    void updateDrawableSize();
    GridCellFrame cellFrame(std::size_t index, const GridRectF& rect, double opacity, int pixelSize,
                            bool requesting);

    std::weak_ptr<PBSkiaGridViewDelegate> delegate_;
    std::shared_ptr<GridThumbnails> thumbnails_;
    GridItems items_;
    GridSelection selection_;

    double thumb_;
    double scroll_ = 0;
    double contentHeight_;
    std::int64_t columns_ = 1;
    double width_ = 0;
    double height_ = 0;
    double backingScale_ = 2;
    PixelSize drawableSize_;
    bool webUploadBlinkPhase_ = false;
    std::int64_t xmpDropIndex_ = -1;
    // Whether an item's alias badge shows, by item identifier: worked out once per item
    // list, so that frames do not read the file system.
    std::unordered_map<std::string, bool> aliasBadges_;
    bool renderScheduled_ = false;

    ZoomAnimation zoom_;
    std::unique_ptr<platform::DispatchTimer> zoomTimer_;
    LayoutTransition transition_;
    std::unique_ptr<platform::DispatchTimer> layoutTimer_;
};

}  // namespace vt
