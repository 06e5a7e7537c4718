// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/UI/FolderDropOverlayView.h"

#include "Browser/Model/FolderManager.h"
#include "Browser/UI/FolderDropZoneView.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDropEvent>

#include <cmath>

namespace vt {

// Keeps one child zone over each folder tile and forwards drags and drops to it that another
// widget hands on. setGrid() replaces the zones. dragMoved(), dragLeft() and dropped() then look
// up a zone by point and call its own handlers with events built here. targeted_ holds the zone
// that accepted an enter and has not been left since, so moves within one zone send it nothing
// more.
FolderDropOverlayView::FolderDropOverlayView(QWidget* parent)
    : FolderDropOverlayView(FolderManager::shared(), parent) {}

FolderDropOverlayView::FolderDropOverlayView(FolderManager& folderManager, QWidget* parent)
    : QWidget(parent), folderManager_(&folderManager) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FolderDropOverlayView::setGrid(std::vector<BrowserItem> items, const FolderDropOverlayLayout& layout) {
    items_ = std::move(items);
    layout_ = layout;
    // zoneViews() returns its own list, so deleting children does not disturb the loop. Deleting
    // the targeted zone also nulls targeted_, a QPointer.
    for (FolderDropZoneView* old : zoneViews()) delete old;
    for (const auto& zone : layout_.zones(items_)) {
        auto* view = new FolderDropZoneView(FolderDropZone(zone.folderURL, *folderManager_), this);
        // Zones are given by centre and side: centre 100 and side 60 put the left edge at 70.
        const double left = zone.centerX - zone.side / 2;
        const double top = zone.centerY - zone.side / 2;
        view->setGeometry(int(std::lround(left)), int(std::lround(top)), int(std::lround(zone.side)),
                          int(std::lround(zone.side)));
        view->setAttribute(Qt::WA_TransparentForMouseEvents);
        // A child added to a parent that is already visible stays hidden until shown.
        view->show();
    }
}

std::vector<FolderDropZoneView*> FolderDropOverlayView::zoneViews() const {
    std::vector<FolderDropZoneView*> views;
    for (QObject* child : children())
        if (auto* view = qobject_cast<FolderDropZoneView*>(child)) views.push_back(view);
    return views;
}

FolderDropZoneView* FolderDropOverlayView::zoneAt(QPointF point) const {
    for (FolderDropZoneView* view : zoneViews())
        if (QRectF(view->geometry()).contains(point)) return view;
    return nullptr;
}

// The zones' own drag handlers decide, as they would for a drag that reached them directly.
// The events go straight to the zone: Qt's dispatch would send a drop to the drag's current
// target (the pane that handed it on) instead.
namespace {
// event() is protected in QWidget but public and virtual in QObject, hence the cast.
void deliver(FolderDropZoneView* zone, QEvent& event) { static_cast<QObject*>(zone)->event(&event); }
}  // namespace

bool FolderDropOverlayView::dragMoved(QPointF point, const QMimeData& data, Qt::DropActions actions) {
    FolderDropZoneView* zone = zoneAt(point);
    // The old zone is left before the new one is entered, so two are not lit together. A zone that
    // refuses the enter is not stored and gets a fresh one on the next move.
    if (zone != targeted_) {
        dragLeft();
        if (zone) {
            QDragEnterEvent enter(zone->mapFromParent(point).toPoint(), actions, &data, Qt::LeftButton, Qt::NoModifier);
            deliver(zone, enter);
            if (enter.isAccepted()) targeted_ = zone;
        }
    }
    return targeted_ != nullptr;
}

void FolderDropOverlayView::dragLeft() {
    if (!targeted_) return;
    QDragLeaveEvent leave;
    deliver(targeted_, leave);
    targeted_ = nullptr;
}

bool FolderDropOverlayView::dropped(QPointF point, const QMimeData& data, Qt::DropActions actions) {
    // No leave event is sent here: the zone's dropEvent() turns off its highlight itself.
    targeted_ = nullptr;
    FolderDropZoneView* zone = zoneAt(point);
    if (!zone) return false;
    QDropEvent drop(zone->mapFromParent(point), actions, &data, Qt::LeftButton, Qt::NoModifier);
    deliver(zone, drop);
    return drop.isAccepted();
}

}  // namespace vt
