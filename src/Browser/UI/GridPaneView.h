// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/DropZone/FolderDropOverlayLayout.h"
#include "Browser/Window/GridPaneContent.h"
#include "Platform/Observable/Published.h"
#include "SkiaGrid/Host/SkiaGridRepresentable.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace vt {

class EmptyStateView;
class FolderDropOverlayView;
class NewContentModel;
class SkiaGridView;
struct SkiaGridHostServices;

// The centre of the browser window: an empty state, or the thumbnail grid on the folder
// model's filtered items, chosen anew whenever the folder model changes. The grid exists
// only while it is shown.
class GridPaneView : public QWidget {
    Q_OBJECT
public:
    // `gridServices` makes the grid host's services for each new grid.
    GridPaneView(NewContentModel& model, std::function<SkiaGridHostServices()> gridServices, QWidget* parent = nullptr);
    ~GridPaneView() override;

    GridPaneContent content() const { return content_; }
    EmptyStateView* emptyState() const { return emptyState_; }
    SkiaGridView* grid() const { return grid_; }
    FolderDropOverlayView* dropOverlay() const { return dropOverlay_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Drags the grid does not take (an image file over a folder tile) reach the pane: the
    // folder drop overlay over the grid copies a drop on a folder tile into that folder, and
    // anything else goes on to the window.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void routeDrag(QDragMoveEvent& event);
    // Lays the overlay's zones out on the grid's layout of the moment; only drags need them.
    void placeDropOverlay();
    void refresh();
    void scheduleGridPush();
    SkiaGridRepresentable gridState();

    NewContentModel& model_;
    std::function<SkiaGridHostServices()> gridServices_;
    GridPaneContent content_ = GridPaneContent::noFolder;
    EmptyStateView* emptyState_ = nullptr;
    SkiaGridView* grid_ = nullptr;
    FolderDropOverlayView* dropOverlay_ = nullptr;
    // What the overlay's zones were last laid out on.
    FolderDropOverlayLayout placedLayout_;
    std::shared_ptr<const GridBrowserItems::List> placedItems_;
    bool contentChosen_ = false;

    // The grid's layout reports, kept for the pane's life.
    struct Layout {
        double contentHeight = 0;
        double viewHeight = 0;
        std::int64_t columns = 1;
        double lastReportedScroll = 0;
    };
    std::shared_ptr<Layout> layout_ = std::make_shared<Layout>();
    // The folder model's filtered items, copied once per change of that list: the states
    // pushed for a selection or a scroll share it.
    GridBrowserItems items_;
    bool itemsStale_ = true;
    bool pushPending_ = false;
    std::shared_ptr<GridPaneView*> self_;
    std::vector<platform::Subscription> subscriptions_;
};

}  // namespace vt
