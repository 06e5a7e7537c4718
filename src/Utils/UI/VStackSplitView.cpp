// SPDX-License-Identifier: GPL-3.0-or-later
#include "Utils/UI/VStackSplitView.h"

#include <QEvent>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

namespace vt {

namespace {

// Splits the height between two views and lets the user drag the border. The constructor, each
// resize and each drag step call layoutContent, which places everything from dividerPosition_
// alone. The visible line is one point high, so a taller transparent handle lies over it and takes
// the mouse, and its events arrive in eventFilter. A press records the starting point, moves
// derive the position from it, and the release ends the drag.
constexpr double kMinimumDragDistance = 10;
constexpr int kHandleHeight = 8;

}  // namespace

VStackSplitView::VStackSplitView(QWidget* topContent, QWidget* bottomContent, double dividerPosition,
                                 QWidget* parent)
    : QWidget(parent), top_(topContent), bottom_(bottomContent), dividerPosition_(dividerPosition) {
    top_->setParent(this);
    bottom_->setParent(this);
    divider_ = new QWidget(this);
    divider_->setAutoFillBackground(true);
    QPalette palette = divider_->palette();
    palette.setColor(QPalette::Window, Qt::gray);
    divider_->setPalette(palette);
    handle_ = new QWidget(this);
    handle_->setCursor(Qt::SizeVerCursor);
    handle_->installEventFilter(this);
    layoutContent();
}

void VStackSplitView::resizeEvent(QResizeEvent*) {
    layoutContent();
}

void VStackSplitView::layoutContent() {
    const double available = height();
    const int topHeight = int(std::lround(available * dividerPosition_));
    const int bottomHeight = int(std::lround(available * (1 - dividerPosition_)));
    top_->setGeometry(0, 0, width(), topHeight);
    divider_->setGeometry(0, topHeight, width(), 1);
    bottom_->setGeometry(0, topHeight + 1, width(), bottomHeight);
    // For a top height of 200 the handle covers 197 to 204, around the line at 200. It is raised
    // because it overlaps both views and would otherwise lose mouse events to them.
    handle_->setGeometry(0, topHeight - kHandleHeight / 2 + 1, width(), kHandleHeight);
    handle_->raise();
}

bool VStackSplitView::eventFilter(QObject* watched, QEvent* event) {
    if (watched != handle_) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        pressed_ = true;
        dragging_ = false;
        dragStartPosition_ = dividerPosition_;
        // Global coordinates, because the handle moves with the divider and local ones would shift
        // under the pointer during the drag.
        dragStartY_ = mouse->globalPosition().y();
        return true;
    }
    case QEvent::MouseMove: {
        if (!pressed_) return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        const double translation = mouse->globalPosition().y() - dragStartY_;
        // The distance counts only until the drag has begun; afterwards the pointer may come back
        // within 10 points of the start and still move the divider.
        if (!dragging_ && std::abs(translation) < kMinimumDragDistance) return true;
        dragging_ = true;
        const double available = height();
        if (available <= 0) return true;
        // Computed from the start of the drag, not from the last step, so rounding and clamping do
        // not add up. At height 400, starting from 0.5, a move of 60 gives (200 + 60) / 400 =
        // 0.65, and a move of 200 gives 1.0, cut to 0.8.
        double position = (dragStartPosition_ * available + translation) / available;
        position = std::max(position, 0.2);
        if (position > 0.8) position = 0.8;
        dividerPosition_ = position;
        layoutContent();
        return true;
    }
    case QEvent::MouseButtonRelease:
        pressed_ = false;
        dragging_ = false;
        return true;
    default:
        // Lets the handle process its other events itself.
        return false;
    }
}

}  // namespace vt
