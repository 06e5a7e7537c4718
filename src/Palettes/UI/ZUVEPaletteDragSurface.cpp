// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/UI/ZUVEPaletteDragSurface.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>

#include <initializer_list>
#include <vector>

namespace vt {

// An application-wide event filter that passes the events of the given types to the surface
// (held weakly) and lets every event go on unchanged.
class ZUVEPaletteDragSurface::Monitor : public QObject {
public:
    Monitor(ZUVEPaletteDragSurface* surface, std::initializer_list<QEvent::Type> types)
        : surface_(surface), types_(types) {
        qApp->installEventFilter(this);
    }
    ~Monitor() override {
        if (qApp) qApp->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        for (QEvent::Type type : types_)
            if (event->type() == type) {
                if (surface_) surface_->monitorSaw(watched, event);
                break;
            }
        return false;
    }

private:
    QPointer<ZUVEPaletteDragSurface> surface_;
    std::vector<QEvent::Type> types_;
};

bool ZUVEPaletteDragSurface::EventStamp::matches(const QMouseEvent* e) const {
    return event == e && type == int(e->type()) && timestamp == e->timestamp();
}

ZUVEPaletteDragSurface::ZUVEPaletteDragSurface(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_NoSystemBackground);
    movedToWindow();
}

ZUVEPaletteDragSurface::~ZUVEPaletteDragSurface() = default;

bool ZUVEPaletteDragSurface::hasPressMonitor() const { return monitor_ != nullptr; }
bool ZUVEPaletteDragSurface::hasDragMonitor() const { return dragMonitor_ != nullptr; }

bool ZUVEPaletteDragSurface::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange) movedToWindow();
    return handled;
}

void ZUVEPaletteDragSurface::movedToWindow() {
    tearDownTracking();
    // Inside a window: a surface with a parent. A surface on its own has only its own handling.
    if (parentWidget() && qApp)
        monitor_ = std::make_unique<Monitor>(this, std::initializer_list<QEvent::Type>{
                                                       QEvent::MouseButtonPress, QEvent::MouseButtonDblClick});
}

void ZUVEPaletteDragSurface::tearDownTracking() {
    monitor_.reset();
    dragMonitor_.reset();
    monitorDriving_ = false;
    monitorDown_.reset();
}

QPointF ZUVEPaletteDragSurface::pointOf(const QMouseEvent* event) const {
    return mapFromGlobal(event->globalPosition());
}

void ZUVEPaletteDragSurface::monitorSaw(QObject* watched, QEvent* event) {
    // The window's own copy of an event, an event offered to the same widget again and the
    // copies a widget that ignores it passes on to its parents are one press or move: only
    // the first offer to a widget counts.
    if (!watched->isWidgetType()) return;
    auto* mouse = static_cast<QMouseEvent*>(event);
    auto* receiver = static_cast<QWidget*>(watched);
    if (lastReceiver_ && lastMonitored_.type == int(mouse->type()) && lastMonitored_.timestamp == mouse->timestamp() &&
        lastMonitoredAt_ == mouse->globalPosition() &&
        ((lastReceiver_ == receiver && lastMonitored_.event == event) || receiver->isAncestorOf(lastReceiver_)))
        return;
    lastMonitored_ = {mouse, int(mouse->type()), mouse->timestamp()};
    lastMonitoredAt_ = mouse->globalPosition();
    lastReceiver_ = receiver;

    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        if (mouse->button() != Qt::LeftButton || !enabled || !parentWidget()) return;
        if (receiver->window() != window()) return;
        const QPointF at = pointOf(mouse);
        if (!QRectF(rect()).contains(at)) return;
        monitorDown_ = EventStamp{mouse, int(mouse->type()), mouse->timestamp()};
        if (event->type() == QEvent::MouseButtonDblClick && onDoubleClick) {
            onDoubleClick(at);
            return;
        }
        if (onDown) onDown(at);
        monitorDriving_ = true;
        dragMonitor_.reset();
        dragMonitor_ = std::make_unique<Monitor>(this, std::initializer_list<QEvent::Type>{
                                                           QEvent::MouseButtonRelease, QEvent::MouseMove});
        return;
    }
    case QEvent::MouseMove:
        if (monitorDriving_ && (mouse->buttons() & Qt::LeftButton) && onDrag) onDrag(pointOf(mouse));
        return;
    case QEvent::MouseButtonRelease: {
        if (!monitorDriving_ || mouse->button() != Qt::LeftButton) return;
        monitorDriving_ = false;
        monitorDown_.reset();
        lastReceiver_ = nullptr;  // the next press starts afresh
        const QPointF at = pointOf(mouse);
        // This runs inside the drag monitor's own call: it stops filtering now and goes later.
        Monitor* monitor = dragMonitor_.release();
        qApp->removeEventFilter(monitor);
        monitor->deleteLater();
        if (onUp) onUp(at);
        return;
    }
    default:
        return;
    }
}

void ZUVEPaletteDragSurface::ownPress(QMouseEvent* event, bool doubleClick) {
    event->accept();  // never passes on to the palette, so a press never moves it
    if (!enabled || (monitorDown_ && monitorDown_->matches(event))) return;
    const QPointF at = event->position();
    if (doubleClick && onDoubleClick) {
        responderDriving_ = false;
        onDoubleClick(at);
        return;
    }
    responderDriving_ = true;
    if (onDown) onDown(at);
}

void ZUVEPaletteDragSurface::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        if (enabled && onRightClick) {
            event->accept();
            onRightClick(event->position());
        } else {
            QWidget::mousePressEvent(event);
        }
        return;
    }
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    ownPress(event, false);
}

void ZUVEPaletteDragSurface::mouseDoubleClickEvent(QMouseEvent* event) {
    // Qt reports the second press of a double-click as its own event.
    if (event->button() == Qt::RightButton) return mousePressEvent(event);
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    ownPress(event, true);
}

void ZUVEPaletteDragSurface::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (responderDriving_ && onDrag) onDrag(event->position());
}

void ZUVEPaletteDragSurface::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (!responderDriving_ || event->button() != Qt::LeftButton) return;
    responderDriving_ = false;
    if (onUp) onUp(event->position());
}

}  // namespace vt
