// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/DropZone/FolderDropOverlayLayout.h"
#include "Browser/Items/BrowserItem.h"

#include <QMimeData>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

namespace vt {

class FolderDropZoneView;
class FolderManager;

// A transparent layer for the thumbnail grid with one drop zone exactly over each visible
// folder tile, placed with the grid's own layout numbers. Every mouse event passes through to
// the grid below (clicks, double-clicks and drags of the folder tiles are the grid's); the
// drags the grid does not take are handed to it by the pane that holds both.
class FolderDropOverlayView : public QWidget {
    Q_OBJECT
public:
    explicit FolderDropOverlayView(QWidget* parent = nullptr);
    // With a folder model of its own (tests); it must outlive the overlay's copies.
    FolderDropOverlayView(FolderManager& folderManager, QWidget* parent = nullptr);

    // Lays the zones out anew for the grid's items and layout.
    void setGrid(std::vector<BrowserItem> items, const FolderDropOverlayLayout& layout);

    std::vector<FolderDropZoneView*> zoneViews() const;

    // A drag at `point` (overlay coordinates): lights the zone under it and no other. True
    // when a zone takes the drag there.
    bool dragMoved(QPointF point, const QMimeData& data, Qt::DropActions actions);
    void dragLeft();
    // True when a zone under the point took the drop (it copies the first image file).
    bool dropped(QPointF point, const QMimeData& data, Qt::DropActions actions);

private:
    FolderDropZoneView* zoneAt(QPointF point) const;

    FolderManager* folderManager_;
    std::vector<BrowserItem> items_;
    FolderDropOverlayLayout layout_;
    QPointer<FolderDropZoneView> targeted_;
};

}  // namespace vt
