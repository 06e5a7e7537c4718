// SPDX-License-Identifier: GPL-3.0-or-later
#include "SkiaGrid/UI/PBSkiaGridView.h"

#include <QNativeGestureEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QWheelEvent>
#include <QWindow>

namespace vt {

namespace {

// Qt counts a mouse wheel's notch as 120 eighths of a degree; the grid counts it as a line.
constexpr double kAngleUnitsPerLine = 120;

GridPoint gridPoint(const QPointF& point) { return {point.x(), point.y()}; }

}  // namespace

PBSkiaGridView::PBSkiaGridView(QWidget* parent, GridThumbnails::Options options)
    : QWidget(parent), core_(GridViewCore::create(std::move(options))) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    core_->canRender = [this] {
        if (isExposed()) return true;
        frameMissed_ = true;
        return false;
    };
    core_->onFrame = [this](GridFrame frame) {
        frame_ = std::move(frame);
        update();
    };
    core_->setBackingScale(devicePixelRatioF());
}

PBSkiaGridView::~PBSkiaGridView() {
    core_->canRender = nullptr;
    core_->onFrame = nullptr;
}

bool PBSkiaGridView::isExposed() const {
    if (!isVisible()) return false;
    const QWindow* window = this->window()->windowHandle();
    return window && window->isExposed();
}

QString PBSkiaGridView::renderBackendName() const { return QStringLiteral("skia-metal"); }

bool PBSkiaGridView::event(QEvent* event) {
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            core_->magnify(gesture->value(), gridPoint(gesture->position()));
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void PBSkiaGridView::paintEvent(QPaintEvent*) {
    if (devicePixelRatioF() != core_->backingScale()) {
        // Moved to a screen of another density: the next frame asks for other sizes.
        core_->setBackingScale(devicePixelRatioF());
        core_->viewDidChangeBackingProperties();
    }
    if (frameMissed_) {
        // The window shows again after frames were skipped: bring the picture up to date.
        frameMissed_ = false;
        frame_ = core_->buildFrame();
    }
    QPainter painter(this);
    painter_.paint(painter, frame_, devicePixelRatioF());
}

void PBSkiaGridView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Qt resizes between two paints: the frame is worked out now so the paint that follows
    // already shows the new layout.
    core_->setFrameSize(width(), height(), true);
}

void PBSkiaGridView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    core_->setBackingScale(devicePixelRatioF());
    core_->viewDidMoveToWindow();
}

void PBSkiaGridView::wheelEvent(QWheelEvent* event) {
    GridWheelEvent wheel;
    wheel.location = gridPoint(event->position());
    wheel.zoomModifier = (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) != 0;
    if (!event->pixelDelta().isNull()) {
        wheel.deltaY = event->pixelDelta().y();
    } else {
        // With Alt held some platforms turn the wheel sideways.
        const int angle = event->angleDelta().y() != 0 ? event->angleDelta().y() : event->angleDelta().x();
        wheel.deltaY = angle / kAngleUnitsPerLine;
        wheel.lineDeltas = true;
    }
    core_->scrollWheel(wheel);
    event->accept();
}

void PBSkiaGridView::mousePressEvent(QMouseEvent* event) {
    core_->noteInteraction();
    QWidget::mousePressEvent(event);
}

void PBSkiaGridView::mouseMoveEvent(QMouseEvent* event) {
    core_->noteInteraction();
    QWidget::mouseMoveEvent(event);
}

void PBSkiaGridView::keyPressEvent(QKeyEvent* event) {
    core_->noteInteraction();
    QWidget::keyPressEvent(event);
}

}  // namespace vt
