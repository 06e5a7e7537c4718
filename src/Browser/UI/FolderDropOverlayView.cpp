// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/UI/FolderDropOverlayView.h"

#include "Browser/Model/FolderManager.h"
#include "Browser/UI/FolderDropZoneView.h"

#include <QRegion>

#include <cmath>

namespace vt {

FolderDropOverlayView::FolderDropOverlayView(QWidget* parent)
    : FolderDropOverlayView(FolderManager::shared(), parent) {}

FolderDropOverlayView::FolderDropOverlayView(FolderManager& folderManager, QWidget* parent)
    : QWidget(parent), folderManager_(&folderManager) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
}

void FolderDropOverlayView::setGrid(std::vector<BrowserItem> items, const FolderDropOverlayLayout& layout) {
    items_ = std::move(items);
    layout_ = layout;
    for (FolderDropZoneView* old : zoneViews()) delete old;
    // Only the zones take events; clicks and drags elsewhere reach the grid below.
    QRegion zonesRegion;
    for (const auto& zone : layout_.zones(items_)) {
        auto* view = new FolderDropZoneView(FolderDropZone(zone.folderURL, *folderManager_), this);
        const double left = zone.centerX - zone.side / 2;
        const double top = zone.centerY - zone.side / 2;
        view->setGeometry(int(std::lround(left)), int(std::lround(top)), int(std::lround(zone.side)),
                          int(std::lround(zone.side)));
        view->show();
        zonesRegion += view->geometry();
    }
    setAttribute(Qt::WA_TransparentForMouseEvents, zonesRegion.isEmpty());
    if (zonesRegion.isEmpty())
        clearMask();
    else
        setMask(zonesRegion);
}

std::vector<FolderDropZoneView*> FolderDropOverlayView::zoneViews() const {
    std::vector<FolderDropZoneView*> views;
    for (QObject* child : children())
        if (auto* view = qobject_cast<FolderDropZoneView*>(child)) views.push_back(view);
    return views;
}

}  // namespace vt
