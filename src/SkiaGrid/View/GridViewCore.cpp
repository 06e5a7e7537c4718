// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/View/GridViewCore.h"

#include "Platform/Dispatch/MainQueue.h"
#include "SkiaGrid/Input/GridArrowNavigation.h"
#include "SkiaGrid/Layout/GridLayout.h"
#include "SkiaGrid/View/AliasOriginBadge.h"

#include <algorithm>
#include <cmath>

namespace vt {

namespace {

using namespace gridmetrics;

// Holds the grid's state (items, selection, cell size, scroll offset, running animations) and
// turns it into frames. Input and host updates change that state, report to the delegate where the
// host has to follow, and call setNeedsRender, which queues one render on the main queue;
// renderNow then builds a GridFrame and hands it to onFrame. Column count, content height and
// scroll limits are derived values, so a change of width, cell size or items must pass through
// relayout before cell rectangles are read. Zooms and list transitions run on timers and do not
// overlap, because starting either one ends the other.
MediaTime mediaNow() { return platform::Clock::current().uptime(); }

// Below this a fading cell is not drawn at all.
constexpr double kInvisibleOpacity = 0.004;
// Cells from this side on carry a name strip.
constexpr double kLabelsThumbnailSize = 120;
// Cells narrower than this have no room for the alias-origin badge.
constexpr double kAliasBadgeCellWidth = 120;
// Points of the previous page still in sight after Page Down or Page Up.
constexpr double kPageOverlap = 10;

}  // namespace

// The callbacks are attached here rather than in the constructor because a weak reference can only
// be taken once a shared_ptr owns the core. They hold it weakly since the core owns thumbnails_: a
// strong capture would make a cycle and neither would be freed. A callback that arrives after the
// core is gone does nothing.
std::shared_ptr<GridViewCore> GridViewCore::create(GridThumbnails::Options options) {
    auto core = std::make_shared<GridViewCore>(Passkey{}, std::move(options));
    std::weak_ptr<GridViewCore> weak = core;
    core->thumbnails_->onNeedsRender = [weak] {
        if (auto self = weak.lock()) self->setNeedsRender();
    };
    core->thumbnails_->onRequest = [weak](const GridItemRef& item, int pixelSize) {
        auto self = weak.lock();
        if (!self) return;
        if (auto delegate = self->delegate()) delegate->gridViewRequestThumbnailForItem(*self, item, pixelSize);
    };
    core->thumbnails_->onWithdraw = [weak](const std::filesystem::path& url, int pixelSize) {
        auto self = weak.lock();
        if (!self) return;
        if (auto delegate = self->delegate()) delegate->gridViewWithdrawThumbnailRequest(*self, url, pixelSize);
    };
    return core;
}

// The content height starts as that of an empty list in one column, which gives clamping a usable
// value before the first relayout.
GridViewCore::GridViewCore(Passkey, GridThumbnails::Options options)
    : thumbnails_(GridThumbnails::create(std::move(options))),
      thumb_(kDefaultThumbnailSize),
      contentHeight_(contentHeightFor(0, 1, kDefaultThumbnailSize)) {}

GridViewCore::~GridViewCore() = default;

// MARK: properties

void GridViewCore::setThumbnailSize(double size) {
    thumbnails_->noteInteraction();
    restoreThumbnailSize(size);
}

// Same change as setThumbnailSize but without noting an interaction. A size that differs from the
// current one by less than the tolerance after clamping returns early, so the delegate hears of no
// layout change.
void GridViewCore::restoreThumbnailSize(double size) {
    const double clamped = clampThumbnailSize(size);
    if (std::fabs(clamped - thumb_) < kSizeTolerance) return;
    thumb_ = clamped;
    relayout();
    setNeedsRender();
}

// Does not report the offset to the delegate, unlike scrollToReported, so a caller that already
// knows the offset gets no echo.
void GridViewCore::setScrollOffset(double offset) {
    scroll_ = offset;
    clampScroll();
    setNeedsRender();
}

double GridViewCore::spacing() const { return kSpacing; }

double GridViewCore::rowPitch() const { return vt::rowPitch(thumb_); }

void GridViewCore::setWebUploadBlinkPhase(bool phase) {
    if (phase == webUploadBlinkPhase_) return;
    webUploadBlinkPhase_ = phase;
    setNeedsRender();
}

// The order matters: the content height depends on the new column count, and the scroll limit on
// the new content height. The delegate is told last, when the three agree, and on each call, even
// if nothing changed.
void GridViewCore::relayout() {
    columns_ = vt::columnsForThumb(width_, thumb_);
    contentHeight_ = contentHeightFor(items_.size(), columns_, thumb_);
    clampScroll();
    if (auto delegate = this->delegate()) delegate->gridViewLayoutChanged(*this, contentHeight_, height_, columns_);
}

void GridViewCore::clampScroll() { scroll_ = clampScrollOffset(scroll_, contentHeight_, height_); }

// MARK: items and selection

void GridViewCore::setItems(GridItemList items) {
    // Badge answers are cached by item ID, and the new list may give the same ID another origin.
    aliasBadges_.clear();
    if (zoom_.active) {
        // The zoom ends at its target at once: its size, offset and column count.
        const double size = zoom_.target;
        const double offset = zoom_.toScroll;
        const std::int64_t columns = zoom_.toColumns;
        cancelZoomAnimation();
        thumb_ = size;
        scroll_ = offset;
        columns_ = columns;
        if (auto delegate = this->delegate()) {
            delegate->gridViewThumbnailSizeChanged(*this, thumb_);
            delegate->gridViewScrollOffsetChanged(*this, scroll_);
        }
    }
    // Taken before the running transition is cancelled and before items_ is emptied, because
    // displayedRects reads both. Items caught in mid-move therefore start the next transition from
    // where they are drawn, not from where they were heading.
    LayoutTransition::Snapshot previous{{}, displayedRects()};
    cancelLayoutAnimation();
    previous.items = std::move(items_);
    // A moved-from object has no dependable content, so a fresh one is put in its place before
    // assign.
    items_ = GridItems();
    items_.assign(std::move(items));
    if (selection_.prune(items_)) notifyMultiSelection();
    // Has to come before the transition begins: the end rectangles are computed from the new
    // column count and the clamped offset.
    relayout();
    beginLayoutTransition(std::move(previous));
    thumbnails_->evictIfNeeded();
    setNeedsRender();
}

std::vector<GridRectF> GridViewCore::displayedRects() const {
    std::vector<GridRectF> rects;
    rects.reserve(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i)
        rects.push_back(transition_.displayedRect(items_[i]->itemID, GridRectF::from(cellRectForIndex(i))));
    return rects;
}

// The index callback gives the end rectangle in the new layout. When begin declines, no timer is
// made and the next frame simply shows the new layout.
void GridViewCore::beginLayoutTransition(LayoutTransition::Snapshot previous) {
    const bool started = transition_.begin(
        std::move(previous), items_, [this](std::size_t index) { return GridRectF::from(cellRectForIndex(index)); },
        height_, mediaNow());
    if (!started) return;
    std::weak_ptr<GridViewCore> weak = weak_from_this();
    layoutTimer_ = std::make_unique<platform::DispatchTimer>(platform::DispatchQueue::main(), [weak] {
        if (auto self = weak.lock()) self->layoutTick();
    });
    layoutTimer_->schedule(kGridAnimationTick, kGridAnimationTick);
}

// The last tick cancels the transition and still asks for a frame, so the final picture comes from
// the plain layout.
void GridViewCore::layoutTick() {
    const bool finished = transition_.advance(mediaNow());
    if (finished) cancelLayoutAnimation();
    setNeedsRender();
}

void GridViewCore::cancelLayoutAnimation() {
    layoutTimer_.reset();
    transition_.cancel();
}

// Selection set from outside: an ID that is not listed counts as no selection, and the delegate
// gets no selection-changed call for it. Scrolling the item into view can still report a new
// offset.
void GridViewCore::setSelectedItemID(const std::optional<std::string>& itemID) {
    const std::optional<std::string> listed = itemID && items_.contains(*itemID) ? itemID : std::nullopt;
    if (listed == selection_.primary()) return;
    selection_.setPrimary(listed);
    ensureSelectionVisible();
    setNeedsRender();
    noteSelectionChangedForAccessibility();
}

GridItemRef GridViewCore::selectedItem() const {
    return selection_.primary() ? items_.itemWithID(*selection_.primary()) : nullptr;
}

void GridViewCore::notifyMultiSelection() {
    if (auto delegate = this->delegate()) delegate->gridViewMultiSelectionChanged(*this, selectedItemIDs());
    noteSelectionChangedForAccessibility();
}

void GridViewCore::noteSelectionChangedForAccessibility() {
    if (onAccessibilitySelectionChanged) onAccessibilitySelectionChanged();
}

// Clears a multi-selection first, even when the primary selection stays the same: with a and b
// multi-selected and a primary, selecting a drops the pair, reports that, and then returns at the
// equality check. With notify false only the primary change is kept from the delegate; the cleared
// multi-selection is still reported. An index out of range is ignored.
void GridViewCore::selectIndex(std::int64_t index, bool notify) {
    if (index < 0 || std::size_t(index) >= items_.size()) return;
    if (!selection_.multi().empty()) {
        selection_.multi().clear();
        notifyMultiSelection();
        setNeedsRender();
    }
    const GridItemRef item = items_[std::size_t(index)];
    if (selection_.primary() == item->itemID) return;
    selection_.setPrimary(item->itemID);
    ensureSelectionVisible();
    setNeedsRender();
    if (notify)
        if (auto delegate = this->delegate()) delegate->gridViewSelectionChanged(*this, item);
    noteSelectionChangedForAccessibility();
}

void GridViewCore::selectFirstIfNone() {
    if (!selection_.primary() && !items_.empty()) selectIndex(0, true);
}

void GridViewCore::toggleMultiSelectIndex(std::int64_t index) {
    if (index < 0 || std::size_t(index) >= items_.size()) return;
    const GridItemRef item = items_[std::size_t(index)];
    // A true result makes the delegate hear of this item as the selection first; the
    // multi-selection is reported afterwards in either case.
    if (selection_.toggle(item->itemID))
        if (auto delegate = this->delegate()) delegate->gridViewSelectionChanged(*this, item);
    setNeedsRender();
    notifyMultiSelection();
}

void GridViewCore::extendMultiSelectToIndex(std::int64_t index) {
    if (index < 0 || std::size_t(index) >= items_.size()) return;
    selection_.extend(items_, std::size_t(index));
    setNeedsRender();
    notifyMultiSelection();
}

void GridViewCore::selectAllImages() {
    if (items_.empty()) return;
    bool primaryMoved = false;
    if (!selection_.selectAllImages(items_, primaryMoved)) {
        // Only folders are listed: folders picked by Command-click leave the selection.
        setNeedsRender();
        return;
    }
    if (primaryMoved)
        if (auto delegate = this->delegate()) delegate->gridViewSelectionChanged(*this, selectedItem());
    setNeedsRender();
    notifyMultiSelection();
}

void GridViewCore::moveSelectionByColumns(std::int64_t dx, std::int64_t dy) {
    if (items_.empty()) return;
    // A primary selection that is missing from the list gives -1, just like no selection, and an
    // arrow key then starts at the first item.
    const std::int64_t current = selection_.primary() ? items_.indexOf(*selection_.primary()) : -1;
    if (current < 0) {
        selectIndex(0, true);
        return;
    }
    if (const auto target = arrowTarget(std::size_t(current), dx, dy, columns_, items_.size()))
        selectIndex(std::int64_t(*target), true);
}

// MARK: cell updates pushed by the host

void GridViewCore::setRatingForURL(std::int64_t rating, const std::filesystem::path& url) {
    // Item fields are read by the renderer on the main thread, so a call from another thread is
    // queued there. The weak reference lets the grid go away in the meantime.
    if (!platform::MainQueue::isMainThread()) {
        platform::onMain([weak = weak_from_this(), rating, url] {
            if (auto self = weak.lock()) self->setRatingForURL(rating, url);
        });
        return;
    }
    bool changed = false;
    // The walk does not stop at the first match, since more than one listed item may have the same
    // path.
    for (const auto& item : items_.list()) {
        if (item->isFolder || item->url() != url || item->rating == rating) continue;
        item->rating = rating;
        changed = true;
    }
    if (changed) setNeedsRender();
}

void GridViewCore::setLabelColorForURL(std::optional<std::uint32_t> labelColor, const std::filesystem::path& url) {
    if (!platform::MainQueue::isMainThread()) {
        platform::onMain([weak = weak_from_this(), labelColor, url] {
            if (auto self = weak.lock()) self->setLabelColorForURL(labelColor, url);
        });
        return;
    }
    bool changed = false;
    for (const auto& item : items_.list()) {
        if (item->isFolder || item->url() != url || item->labelColor == labelColor) continue;
        item->labelColor = labelColor;
        changed = true;
    }
    if (changed) setNeedsRender();
}

void GridViewCore::applyXMPRating(std::int64_t rating, std::uint64_t editsMask, bool hasXMP,
                                  std::optional<std::uint32_t> labelColor, const std::string& itemID) {
    // Looked up by item ID, so at most one item is changed, and unlike setRatingForURL there is no
    // hop to the main thread: call it there. An ID no longer listed is ignored.
    const GridItemRef item = items_.itemWithID(itemID);
    if (!item) return;
    if (item->rating == rating && item->editsMask == editsMask && item->hasXMP == hasXMP &&
        item->labelColor == labelColor)
        return;
    item->rating = rating;
    item->editsMask = editsMask;
    // Derived from the mask and kept in step with it: 0 gives false, any set bit gives true.
    item->hasEdits = editsMask != 0;
    item->hasXMP = hasXMP;
    item->labelColor = labelColor;
    setNeedsRender();
}

void GridViewCore::setSubCount(std::int64_t count, const std::string& itemID) {
    const GridItemRef item = items_.itemWithID(itemID);
    if (!item || item->subCount == count) return;
    item->subCount = count;
    setNeedsRender();
}

// MARK: thumbnails

void GridViewCore::setThumbnail(const platform::Picture& image, const std::filesystem::path& url, int pixelSize) {
    thumbnails_->setThumbnail(image, url, pixelSize);
}

void GridViewCore::invalidateThumbnailForURL(const std::filesystem::path& url) {
    thumbnails_->invalidateThumbnailForURL(url);
}

void GridViewCore::invalidateAllThumbnails() { thumbnails_->invalidateAllThumbnails(); }

void GridViewCore::noteRotationForURL(const std::filesystem::path& url, std::int64_t quarterTurns) {
    thumbnails_->noteRotationForURL(url, quarterTurns);
}

void GridViewCore::noteInteraction() { thumbnails_->noteInteraction(); }

int GridViewCore::desiredPixelSize() const { return vt::desiredPixelSize(thumb_, backingScale_); }

// MARK: zoom

void GridViewCore::animateZoomToSize(double size) {
    size = clampThumbnailSize(size);
    if (items_.empty()) {
        setThumbnailSize(size);
        return;
    }
    cancelLayoutAnimation();
    // Compared with the target, not the current size: during a zoom from 100 to 200, asking for
    // 200 again returns here and the running zoom goes on undisturbed.
    if (std::fabs(size - zoomTargetSize()) < kSizeTolerance) return;

    const std::size_t count = items_.size();
    zoom_.startRects.resize(count);
    if (zoom_.active) {
        // Restart from where every item is drawn now, so a new target causes no jump.
        for (std::size_t i = 0; i < count; ++i) zoom_.startRects[i] = zoom_.displayedRect(i);
    } else {
        for (std::size_t i = 0; i < count; ++i) zoom_.startRects[i] = GridRectF::from(cellRectForIndex(i));
        // The zoom holds the middle of the view, or the centre of the selected cell if part of it
        // is in sight. Retargeting skips this branch and keeps the anchor of the zoom already
        // running.
        zoom_.anchor = {width_ / 2, height_ / 2};
        if (selection_.primary()) {
            const GridRect selected = cellRectForItemID(*selection_.primary());
            if (!selected.isEmpty() && selected.bottom() > 0 && selected.top() < height_)
                zoom_.anchor = selected.center();
        }
    }
    const std::int64_t newColumns = columnsForThumb(size);
    zoom_.from = thumb_;
    zoom_.target = size;
    zoom_.fromScroll = scroll_;
    zoom_.toScroll = zoomTargetOffset(count, size, newColumns, height_, zoom_.anchor.y, scroll_, thumb_, columns_);
    zoom_.toColumns = newColumns;
    zoom_.eased = 0;
    zoom_.start = mediaNow();
    zoom_.active = true;

    // Replacing the timer also stops that of an interrupted zoom. Its presence is what
    // isZoomAnimating tests, so it must be set and cleared together with zoom_.active.
    std::weak_ptr<GridViewCore> weak = weak_from_this();
    zoomTimer_ = std::make_unique<platform::DispatchTimer>(platform::DispatchQueue::main(), [weak] {
        if (auto self = weak.lock()) self->zoomTick();
    });
    zoomTimer_->schedule(kGridAnimationTick, kGridAnimationTick);
}

void GridViewCore::zoomTick() {
    const bool finished = zoom_.advance(mediaNow());
    // The layout (column count) stays the old one until the end.
    thumb_ = zoom_.currentSize();
    scroll_ = zoom_.currentScroll();
    if (finished) {
        finishZoom();
        return;
    }
    setNeedsRender();
}

// Relayout switches to the target's columns and content height, but clamps whatever offset it
// finds. The planned offset is therefore assigned after it and clamped again, now against the new
// height.
void GridViewCore::finishZoom() {
    zoomTimer_.reset();
    zoom_.active = false;
    thumb_ = zoom_.target;
    relayout();
    scroll_ = zoom_.toScroll;
    clampScroll();
    if (auto delegate = this->delegate()) {
        delegate->gridViewThumbnailSizeChanged(*this, thumb_);
        delegate->gridViewScrollOffsetChanged(*this, scroll_);
    }
    setNeedsRender();
}

// Immediate zoom that keeps the content under the anchor in place. The old size, offset and
// columns are saved first because relayout overwrites the columns and may clamp the offset, and
// anchoredZoomScroll needs both layouts.
void GridViewCore::zoomToSize(double size, GridPoint anchor) {
    size = clampThumbnailSize(size);
    if (std::fabs(size - thumb_) < kSizeTolerance) return;
    const double oldThumb = thumb_;
    const double oldScroll = scroll_;
    const std::int64_t oldColumns = columns_;
    thumb_ = size;
    relayout();
    scroll_ = anchoredZoomScroll(anchor.y, oldScroll, oldThumb, oldColumns, thumb_, columns_);
    clampScroll();
    if (auto delegate = this->delegate()) {
        delegate->gridViewThumbnailSizeChanged(*this, thumb_);
        delegate->gridViewScrollOffsetChanged(*this, scroll_);
    }
    setNeedsRender();
}

double GridViewCore::zoomTargetSize() const { return isZoomAnimating() ? zoom_.target : thumb_; }

bool GridViewCore::isZoomAnimating() const { return zoomTimer_ != nullptr; }

void GridViewCore::cancelZoomAnimation() {
    zoomTimer_.reset();
    zoom_.active = false;
}

void GridViewCore::magnify(double magnification, GridPoint location) {
    noteInteraction();
    cancelZoomAnimation();
    // The magnification is a relative change: 0.1 takes a 200 point cell to 220. The floor of 0.05
    // keeps the factor positive for values of -1 and below.
    zoomToSize(std::max(magnification + 1, 0.05) * thumb_, location);
}

void GridViewCore::scrollWheel(const GridWheelEvent& event) {
    if (event.zoomModifier) {
        noteInteraction();
        cancelZoomAnimation();
        const double delta = event.deltaY * (event.lineDeltas ? 4 : 1);
        // The exponential makes equal and opposite deltas cancel out, as long as no clamping steps
        // in. A line delta of 5 becomes 20, a factor of about 1.22, so a 100 point cell grows to
        // about 122.
        zoomToSize(thumb_ * std::exp(0.01 * delta), event.location);
        return;
    }
    const double delta = event.deltaY * (event.lineDeltas ? 10 : 1);
    if (delta == 0) return;
    // A positive delta moves towards the top: 3 lines become 30 points, taking an offset of 100 to
    // 70.
    scrollToReported(scroll_ - delta);
}

void GridViewCore::scrollByPages(double pages) {
    // A page keeps a strip of the previous one in sight, as a scroll view's page keys do.
    scrollToReported(scroll_ + pages * std::max(height_ - kPageOverlap, 0.0));
}

void GridViewCore::scrollToEdge(bool end) {
    // The content height lies past the last valid offset; the clamp in scrollToReported brings it
    // back to the end.
    scrollToReported(end ? contentHeight_ : 0);
}

void GridViewCore::scrollToReported(double offset) {
    scroll_ = offset;
    clampScroll();
    if (auto delegate = this->delegate()) delegate->gridViewScrollOffsetChanged(*this, scroll_);
    setNeedsRender();
}

// MARK: geometry

GridRect GridViewCore::cellRectForIndex(std::size_t index) const { return cellRect(index, columns_, thumb_, scroll_); }

// An unknown ID gives an empty rectangle, which animateZoomToSize checks for before using it as an
// anchor.
GridRect GridViewCore::cellRectForItemID(const std::string& itemID) const {
    const std::int64_t index = items_.indexOf(itemID);
    return index < 0 ? GridRect{} : cellRectForIndex(std::size_t(index));
}

std::int64_t GridViewCore::indexAtPoint(GridPoint point) const {
    return vt::indexAtPoint(point, columns_, thumb_, scroll_, items_.size());
}

GridItemRef GridViewCore::itemAtPoint(GridPoint point) const {
    const std::int64_t index = indexAtPoint(point);
    return index < 0 ? nullptr : items_[std::size_t(index)];
}

std::int64_t GridViewCore::columnsForThumb(double thumb) const { return vt::columnsForThumb(width_, thumb); }

GridRectF GridViewCore::zoomEndRectForIndex(std::size_t index) const { return zoom_.endRect(index); }

// Scrolls just far enough to show the selected cell plus a margin. Cell rectangles already have
// the offset taken off, so they are compared with 0 and the view height directly: at offset 200, a
// top of -30 leads to 170 less the margin. The top is tested first, so a cell taller than the view
// that sticks out on both sides is aligned by its top. Nothing happens before the view has a
// height.
void GridViewCore::ensureSelectionVisible() {
    if (disableAutoScroll || !selection_.primary() || !items_.contains(*selection_.primary()) || height_ <= 0) return;
    const GridRect selected = cellRectForItemID(*selection_.primary());
    double offset = 0;
    if (selected.top() < 0)
        offset = scroll_ + selected.top() - kMargin;
    else if (selected.bottom() > height_)
        offset = scroll_ + (selected.bottom() - height_) + kMargin;
    else
        return;
    scroll_ = offset;
    clampScroll();
    if (auto delegate = this->delegate()) delegate->gridViewScrollOffsetChanged(*this, scroll_);
    setNeedsRender();
}

// The answer needs the file system, so it is worked out once per item ID and kept until the next
// setItems. The cheap tests come first, and cells too narrow for the badge never cause a lookup.
bool GridViewCore::showsAliasBadge(const PBGridItem& item, double cellWidth) {
    if (cellWidth < kAliasBadgeCellWidth || !item.aliasOriginURL || item.isFolder) return false;
    auto known = aliasBadges_.find(item.itemID);
    if (known == aliasBadges_.end()) known = aliasBadges_.emplace(item.itemID, showsAliasOriginBadge(item)).first;
    return known->second;
}

bool GridViewCore::labelsOn() const { return thumb_ >= kLabelsThumbnailSize; }

void GridViewCore::setXMPDropIndex(std::int64_t index) {
    if (index == xmpDropIndex_) return;
    xmpDropIndex_ = index;
    setNeedsRender();
}

// MARK: the view's size and window

void GridViewCore::setFrameSize(double width, double height, bool liveResize) {
    width_ = width;
    height_ = height;
    updateDrawableSize();
    relayout();
    if (liveResize)
        renderNow();
    else
        setNeedsRender();
}

// Only stores the scale; the drawable size follows at the next updateDrawableSize, for example
// through viewDidChangeBackingProperties.
void GridViewCore::setBackingScale(double scale) { backingScale_ = scale > 0 ? scale : 2; }

void GridViewCore::updateDrawableSize() {
    // Held to at least one pixel a side, so a view with no area yet still has a valid size.
    const PixelSize size{std::max(backingScale_ * width_, 1.0), std::max(backingScale_ * height_, 1.0)};
    if (!(size == drawableSize_)) drawableSize_ = size;
}

void GridViewCore::viewDidMoveToWindow() {
    updateDrawableSize();
    relayout();
    setNeedsRender();
}

void GridViewCore::viewDidChangeBackingProperties() {
    updateDrawableSize();
    setNeedsRender();
}

// MARK: frames

void GridViewCore::setNeedsRender() {
    // Many changes within one turn of the main queue share a single frame. The flag is cleared
    // before rendering, so a change made while the frame is built schedules another one instead of
    // being lost.
    if (renderScheduled_) return;
    renderScheduled_ = true;
    std::weak_ptr<GridViewCore> weak = weak_from_this();
    platform::onMain([weak] {
        auto self = weak.lock();
        if (!self) return;
        self->renderScheduled_ = false;
        self->renderNow();
    });
}

void GridViewCore::renderNow() {
    if (canRender && !canRender()) return;
    GridFrame frame = buildFrame();
    if (onFrame) onFrame(std::move(frame));
}

GridCellFrame GridViewCore::cellFrame(std::size_t index, const GridRectF& rect, double opacity, int pixelSize,
                                      bool requesting) {
    GridCellFrame cell;
    cell.item = items_[index];
    cell.index = index;
    cell.rect = rect;
    cell.opacity = opacity;
    const auto found =
        thumbnails_->imageForItem(cell.item, cell.item->isFolder ? kFolderPixelSize : pixelSize, requesting);
    cell.image = found.image;
    if (cell.image) cell.quarterTurns = thumbnails_->pendingTurnsForItem(*cell.item, found.stamp);

    const PBGridItem& item = *cell.item;
    cell.selected = selection_.isSelected(item.itemID);
    if (cell.selected && !item.isFolder) cell.ratingRow = PBRatingRow::forCell(rect, labelsOn());
    // A negative index means no drop target and must be ruled out before the unsigned cast.
    // Folders are not marked even when the index points at one.
    cell.dropTarget = xmpDropIndex_ >= 0 && std::size_t(xmpDropIndex_) == index && !item.isFolder;
    cell.showsAliasBadge = showsAliasBadge(item, rect.width());
    if (cell.showsAliasBadge) {
        // The origin's thumbnail is cached under its own path, asked for on this cell's behalf.
        auto origin = std::make_shared<PBGridItem>();
        origin->setURL(*item.aliasOriginURL);
        origin->itemID = item.itemID;
        cell.aliasOriginImage = thumbnails_->imageForItem(origin, kFolderPixelSize, requesting).image;
    }
    return cell;
}

GridFrame GridViewCore::buildFrame() {
    GridFrame frame;
    frame.width = width_;
    frame.height = height_;
    frame.backingScale = backingScale_;
    frame.thumb = thumb_;
    frame.itemCount = items_.size();
    frame.labelsOn = labelsOn();
    frame.webUploadBlinkPhase = webUploadBlinkPhase_;
    frame.pixelSize = desiredPixelSize();
    const std::size_t count = items_.size();
    // Returning before beginFrame keeps it paired with endFrame, which brackets the thumbnail
    // lookups of a frame.
    if (count == 0) return frame;
    thumbnails_->beginFrame();

    const bool zooming = zoom_.coversItems(count);
    const bool transitioning = transition_.isActive();
    frame.animating = zooming || transitioning;
    // Animations move every item; otherwise only the rows in view are walked.
    const IndexRange range = zooming || transitioning ? IndexRange{0, count}
                                                      : visibleRange(count, columns_, thumb_, scroll_, height_);
    if (zooming) {
        // The two sets of gridlines cross-fade: at an eased progress of 0.25 the old layout is
        // drawn at 0.75 and the new one at 0.25.
        frame.lattices.push_back({zoom_.from, columns_, zoom_.fromScroll, 1 - zoom_.eased});
        frame.lattices.push_back({zoom_.target, zoom_.toColumns, zoom_.toScroll, zoom_.eased});
    } else {
        frame.lattices.push_back({thumb_, columns_, scroll_, 1});
    }

    for (std::size_t i = range.first; i < range.end; ++i) {
        const std::string& itemID = items_[i]->itemID;
        GridRectF rect = GridRectF::from(cellRectForIndex(i));
        double opacity = 1;
        if (zooming) {
            rect = zoom_.displayedRect(i);
        } else if (transitioning) {
            rect = transition_.displayedRect(itemID, rect);
            opacity = transition_.opacity(itemID);
        }
        // Tested before cellFrame, because that call requests thumbnails and cells out of sight
        // should not.
        if (rect.bottom < 0 || rect.top > height_) continue;
        frame.cells.push_back(cellFrame(i, rect, opacity, frame.pixelSize, true));
    }

    const double fading = 1 - transition_.eased();
    // The fade runs against the progress: at 0.75 the leaving items are drawn at 0.25, and past
    // 0.996 they are dropped.
    if (transitioning && !transition_.exiting().empty() && fading > kInvisibleOpacity) {
        frame.exitingOpacity = fading;
        for (const auto& item : transition_.exiting()) {
            // Dereferenced without a test: the transition must hold an old rectangle for each item
            // it lists as exiting.
            const GridRectF& old = *transition_.old().rectOf(item->itemID);
            if (old.bottom < 0 || old.top > height_) continue;
            GridCellFrame cell;
            cell.item = item;
            cell.rect = old;
            cell.opacity = fading;
            // Passes false for requesting, so an item that has left the list shows what is cached
            // and starts no new load.
            cell.image =
                thumbnails_->imageForItem(item, item->isFolder ? kFolderPixelSize : frame.pixelSize, false).image;
            frame.exiting.push_back(std::move(cell));
        }
    }
    thumbnails_->endFrame();
    return frame;
}

}  // namespace vt
