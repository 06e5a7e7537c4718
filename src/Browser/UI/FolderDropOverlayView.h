// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "Browser/DropZone/FolderDropOverlayLayout.h"
#include "Browser/Items/BrowserItem.h"

#include <QWidget>

#include <functional>
#include <vector>

namespace vt {

class FolderDropZoneView;
class FolderManager;

// A transparent layer for the thumbnail grid with one drop zone exactly over each visible
// folder tile, placed with the grid's own layout numbers. A ready component: the window
// places it over its grid when folder tiles should take drops.
class FolderDropOverlayView : public QWidget {
    Q_OBJECT
public:
    explicit FolderDropOverlayView(QWidget* parent = nullptr);
    // With a folder model of its own (tests); it must outlive the overlay's copies.
    FolderDropOverlayView(FolderManager& folderManager, QWidget* parent = nullptr);

    // Lays the zones out anew for the grid's items and layout.
    void setGrid(std::vector<BrowserItem> items, const FolderDropOverlayLayout& layout);

    std::vector<FolderDropZoneView*> zoneViews() const;

private:
    FolderManager* folderManager_;
    std::vector<BrowserItem> items_;
    FolderDropOverlayLayout layout_;
};

}  // namespace vt
