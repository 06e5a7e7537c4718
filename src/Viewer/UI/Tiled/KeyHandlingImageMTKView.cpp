// SPDX-License-Identifier: GPL-3.0-or-later
#include "Viewer/UI/Tiled/KeyHandlingImageMTKView.h"

#include "Viewer/UI/Tiled/MetalImageViewRepresentable.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>

namespace vt {

// Turns Qt events into calls on a delegate and a key handler. The constructor starts a timer whose
// ticks schedule repaints, so frames keep coming without input. Painting, size changes, drags and
// pinches go to the delegate, keys to the handler; both are weak references locked anew for each
// event, so the view still works when they are gone. A drag runs from press to release and reports
// offsets from the press point.
KeyHandlingImageMTKView::KeyHandlingImageMTKView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer erases the background, so a paint has to cover the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&frameTimer_, &QTimer::timeout, this, [this] { update(); });
    setPreferredFramesPerSecond(60);
}

void KeyHandlingImageMTKView::setPreferredFramesPerSecond(int framesPerSecond) {
    // Whole milliseconds: 60 gives 1000 / 60 = 16. Zero or a negative rate counts as 1, which
    // avoids a division by zero.
    frameTimer_.start(1000 / std::max(1, framesPerSecond));
}

void KeyHandlingImageMTKView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (auto coordinator = delegate.lock()) {
        coordinator->drawInMTKView(*this, painter);
        return;
    }
    painter.fillRect(rect(), clearColor);
}

void KeyHandlingImageMTKView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (auto coordinator = delegate.lock()) coordinator->drawableSizeWillChange(*this, size());
}

void KeyHandlingImageMTKView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt delivers a laid-out size before the widget counts as shown; hand it on once it does.
    if (auto coordinator = delegate.lock()) coordinator->drawableSizeWillChange(*this, size());
}

void KeyHandlingImageMTKView::keyPressEvent(QKeyEvent* event) {
    // Keys never travel on to the parent, handled or not.
    if (auto handler = keyHandler.lock()) handler->handleKey(*event, this);
    event->accept();
}

void KeyHandlingImageMTKView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    panning_ = true;
    panStart_ = event->position();
    pan(PanGestureState::began, event->position());
}

void KeyHandlingImageMTKView::mouseMoveEvent(QMouseEvent* event) {
    // Offsets are totals, not steps: a press at (100, 50) and a move to (130, 40) report (30,
    // -10).
    if (panning_ && (event->buttons() & Qt::LeftButton)) pan(PanGestureState::changed, event->position());
}

void KeyHandlingImageMTKView::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing another button during a drag leaves the pan running.
    if (!panning_ || event->button() != Qt::LeftButton) return;
    panning_ = false;
    pan(PanGestureState::ended, event->position());
}

bool KeyHandlingImageMTKView::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            if (auto coordinator = delegate.lock()) coordinator->handleMagnification(gesture->value(), this);
            return true;
        }
    }
    return QWidget::event(event);
}

void KeyHandlingImageMTKView::pan(PanGestureState state, QPointF position) {
    if (auto coordinator = delegate.lock()) coordinator->handlePan(state, position.x() - panStart_.x(), position.y() - panStart_.y(), this);
}

}  // namespace vt
