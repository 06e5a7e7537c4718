// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/UI/GridPaneView.h"

#include "Browser/Model/FolderManager.h"
#include "Browser/Selection/SelectionManager.h"
#include "Browser/UI/EmptyStateView.h"
#include "Browser/UI/FolderDropOverlayView.h"
#include "Browser/Window/NewContentModel.h"
#include "Platform/Dispatch/MainQueue.h"
#include "SkiaGrid/Layout/GridLayout.h"
#include "SkiaGrid/UI/PBSkiaGridView.h"
#include "SkiaGrid/UI/SkiaGridView.h"
#include "SkiaGrid/View/PBSkiaGridViewDelegate.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>
#include <QResizeEvent>

#include <algorithm>

namespace vt {

namespace {

// Takes the pointer by reference so that it is null at once, while the widget itself lives until
// the event loop deletes it. A null pointer is ignored.
template <class W>
void retire(W*& widget) {
    if (!widget) return;
    widget->hide();
    widget->deleteLater();
    widget = nullptr;
}

}  // namespace

// Most changes lead straight to refresh, which picks the content and updates it. Thumbnail size
// and scroll position go through scheduleGridPush instead, which merges bursts of changes into one
// update.
GridPaneView::GridPaneView(NewContentModel& model, std::function<SkiaGridHostServices()> gridServices, QWidget* parent)
    : QWidget(parent), model_(model), gridServices_(std::move(gridServices)),
      self_(std::make_shared<GridPaneView*>(this)) {
    setAcceptDrops(true);
    FolderManager& folders = model_.folderManager();
    SelectionManager& selection = model_.selectionManager();
    auto onChange = [this](const auto&) { refresh(); };
    subscriptions_.push_back(folders.currentDirectory().subscribe(onChange));
    subscriptions_.push_back(folders.currentDirectoryIsAvailable().subscribe(onChange));
    subscriptions_.push_back(folders.currentItems().subscribe(onChange));
    subscriptions_.push_back(folders.filteredItems().subscribe([this](const auto&) {
        // Must be set before refresh, since gridState fetches the list again only when it is
        // stale. Other changes reuse items_.
        itemsStale_ = true;
        refresh();
    }));
    subscriptions_.push_back(folders.folderToSelect().subscribe(onChange));
    subscriptions_.push_back(selection.selectedImageURL().subscribe(onChange));
    subscriptions_.push_back(selection.selectedFolderURL().subscribe(onChange));
    subscriptions_.push_back(model_.disableAutoScroll().subscribe(onChange));
    subscriptions_.push_back(model_.thumbnailSizeChanges().subscribe([this](double) { scheduleGridPush(); }));
    // The grid reports its own scrolling; only a position set from elsewhere is pushed back.
    subscriptions_.push_back(model_.scrollOffset().subscribe([this](double offset) {
        // For example, when the grid reports 240, gridState's setter records 240 before the model
        // announces it, so the values match and nothing is pushed. A 0 set from elsewhere differs
        // and is pushed.
        if (offset != layout_->lastReportedScroll) scheduleGridPush();
    }));
    refresh();
}

// Ends the notifications first, then empties the shared cell, so a push still waiting in the main
// queue finds no pane and returns.
GridPaneView::~GridPaneView() {
    subscriptions_.clear();
    *self_ = nullptr;
}

// Builds the full description of the grid from the models. Its callbacks capture the model pointer
// and layout_ rather than the pane, so the model has to outlive the grid that holds them.
SkiaGridRepresentable GridPaneView::gridState() {
    FolderManager& folders = model_.folderManager();
    SelectionManager& selection = model_.selectionManager();
    NewContentModel* model = &model_;
    SkiaGridRepresentable state;
    if (itemsStale_) {
        items_ = folders.filteredItems().get();
        itemsStale_ = false;
    }
    state.items = items_;
    state.scrollOffset = {[model] { return model->scrollOffset().get(); },
                          [model, layout = layout_](double offset) {
                              // Recorded before the model is set, because setting it notifies the
                              // scroll subscription, which compares against this value.
                              layout->lastReportedScroll = offset;
                              model->scrollOffset().set(offset);
                          }};
    state.disableAutoScroll = {[model] { return model->disableAutoScroll().get(); },
                               [model](bool value) { model->disableAutoScroll().set(value); }};
    state.thumbnailSize = {[model] { return model->thumbnailSize(); },
                           [model](double size) { model->setThumbnailSize(size); }};
    state.contentHeight = {[layout = layout_] { return layout->contentHeight; },
                           [layout = layout_](double value) { layout->contentHeight = value; }};
    state.viewHeight = {[layout = layout_] { return layout->viewHeight; },
                        [layout = layout_](double value) { layout->viewHeight = value; }};
    state.columns = {[layout = layout_] { return layout->columns; },
                     [layout = layout_](std::int64_t value) { layout->columns = value; }};
    state.folderToSelect = folders.folderToSelect().get();
    state.selectedImageURL = selection.selectedImageURL().get();
    state.selectedFolderURL = selection.selectedFolderURL().get();
    state.onDoubleClick = [model](const ImageFile& image, std::uint64_t modifiers) {
        model->handleImageDoubleClick(image, (modifiers & kGridModifierOption) != 0);
    };
    state.onFolderClick = [model](const std::filesystem::path& folder) { model->openFolder(folder); };
    state.onSpacePressed = [model] { model->spacePressed(); };
    state.onGoToParent = [model] { model->goToParent(); };
    return state;
}

// Keeps one of two states: grid with drop overlay, or an empty state alone. A change of content
// builds new widgets; otherwise an existing grid is only updated.
void GridPaneView::refresh() {
    const GridPaneContent content = model_.gridPaneContent();
    // contentChosen_ forces the first call to build something even if the content equals the
    // initial value of content_.
    if (!contentChosen_ || content != content_) {
        contentChosen_ = true;
        content_ = content;
        // Deferred: the change may come from inside the outgoing view's own event handling.
        retire(emptyState_);
        if (content == GridPaneContent::grid) {
            grid_ = new SkiaGridView(gridState(), gridServices_ ? gridServices_() : SkiaGridHostServices{}, this);
            grid_->setGeometry(rect());
            grid_->show();
            // Created after the grid, so it lies above it.
            dropOverlay_ = new FolderDropOverlayView(model_.folderManager(), this);
            // Forgets the list given to an earlier overlay, so that the new one is not taken for
            // already filled when the layout happens to be the same.
            placedItems_ = nullptr;
            dropOverlay_->setGeometry(rect());
            dropOverlay_->show();
            return;
        }
        retire(grid_);
        retire(dropOverlay_);
        emptyState_ = new EmptyStateView(content, [model = &model_] { model->clearFilters(); }, this);
        emptyState_->setGeometry(rect());
        emptyState_->show();
        return;
    }
    if (grid_) grid_->update(gridState());
}

// Queues at most one update. The state is read when the update runs, so several changes before
// then result in a single push with the latest values. Without a grid nothing is queued, since
// refresh builds a new grid from current state anyway.
void GridPaneView::scheduleGridPush() {
    if (pushPending_ || !grid_) return;
    pushPending_ = true;
    platform::onMain([weak = std::weak_ptr<GridPaneView*>(self_)] {
        const auto self = weak.lock();
        if (!self || !*self) return;
        GridPaneView& pane = **self;
        // Cleared before the update, so a change caused by the update itself can queue the next
        // one.
        pane.pushPending_ = false;
        // The grid may have been retired since the push was queued.
        if (pane.grid_) pane.grid_->update(pane.gridState());
    });
}

void GridPaneView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (grid_) grid_->setGeometry(rect());
    if (dropOverlay_) dropOverlay_->setGeometry(rect());
    if (emptyState_) emptyState_->setGeometry(rect());
}

// Hands the overlay the grid's current geometry and items. grid_ and dropOverlay_ must exist,
// which routeDrag checks beforehand.
void GridPaneView::placeDropOverlay() {
    const GridViewCore& core = grid_->gridView().core();
    // At least one column is passed on: a count of 0 becomes 1.
    const FolderDropOverlayLayout layout{core.thumbnailSize(), gridmetrics::kSpacing, core.scrollOffset(),
                                         core.viewHeight(), int(std::max<std::int64_t>(core.columns(), 1))};
    // Runs for each move of a drag, so unchanged input is skipped. The lists are compared by
    // pointer, not item by item.
    if (layout == placedLayout_ && items_.shared() == placedItems_) return;
    placedLayout_ = layout;
    placedItems_ = items_.shared();
    dropOverlay_->setGrid(items_.list(), layout);
}

// Serves both enter and move, as QDragEnterEvent derives from QDragMoveEvent. Without a grid the
// drag is refused.
void GridPaneView::routeDrag(QDragMoveEvent& event) {
    if (!grid_ || !dropOverlay_) {
        event.ignore();
        return;
    }
    placeDropOverlay();
    if (dropOverlay_->dragMoved(event.position(), *event.mimeData(), event.possibleActions())) {
        // Sets the action explicitly, whatever the source proposed, so that the drag is shown as a
        // copy.
        event.setDropAction(Qt::CopyAction);
        event.accept();
    } else {
        event.ignore();
    }
}

void GridPaneView::dragEnterEvent(QDragEnterEvent* event) { routeDrag(*event); }

void GridPaneView::dragMoveEvent(QDragMoveEvent* event) { routeDrag(*event); }

void GridPaneView::dragLeaveEvent(QDragLeaveEvent*) {
    // Nothing to tell if the grid gave way to an empty state during the drag.
    if (dropOverlay_) dropOverlay_->dragLeft();
}

// Uses the placement from the last enter or move and does not refresh it.
void GridPaneView::dropEvent(QDropEvent* event) {
    if (dropOverlay_ && dropOverlay_->dropped(event->position(), *event->mimeData(), event->possibleActions())) {
        // The source learns this action when the drag ends; reporting a copy keeps a source that
        // offered a move from removing its originals.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

}  // namespace vt
