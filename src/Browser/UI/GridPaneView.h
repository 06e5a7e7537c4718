// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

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

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();
    void scheduleGridPush();
    SkiaGridRepresentable gridState();

    NewContentModel& model_;
    std::function<SkiaGridHostServices()> gridServices_;
    GridPaneContent content_ = GridPaneContent::noFolder;
    EmptyStateView* emptyState_ = nullptr;
    SkiaGridView* grid_ = nullptr;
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
