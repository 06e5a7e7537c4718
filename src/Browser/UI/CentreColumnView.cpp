// SPDX-License-Identifier: GPL-3.0-or-later
#include "Browser/UI/CentreColumnView.h"

#include "Browser/UI/MimeDropProviders.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QVBoxLayout>

namespace vt {

// Stacks the optional toolbar over the grid area and turns file drags into calls on the drop
// target. Enter and move events are accepted by the presence of URLs alone; whether the content is
// wanted is decided at the drop, where the result of handleDrop settles acceptance.
CentreColumnView::CentreColumnView(QWidget* toolbar, QWidget* gridArea, DropTargetModifier dropTarget, QWidget* parent)
    : QWidget(parent), toolbar_(toolbar), gridArea_(gridArea), dropTarget_(std::move(dropTarget)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (toolbar_) layout->addWidget(toolbar_);
    // The stretch of 1 gives the grid area the height that the toolbar leaves.
    layout->addWidget(gridArea_, 1);
    setAcceptDrops(true);
}

// Only drags that offer file URLs reach the drop, as with a destination for file URLs.
void CentreColumnView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CentreColumnView::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CentreColumnView::dropEvent(QDropEvent* event) {
    if (dropTarget_.handleDrop(dropProviders(*event->mimeData())))
        event->acceptProposedAction();
    else
        event->ignore();
}

}  // namespace vt
