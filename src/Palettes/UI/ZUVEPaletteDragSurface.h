// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace vt {

// An invisible area of a palette that turns the pointer into callbacks, each given the
// position in its own coordinates (origin top left, y down): a left press (onDown), the drag
// that follows it (onDrag), its release (onUp), a double-click (onDoubleClick only: no press,
// drag or release is reported for it) and a right press (onRightClick; without one, or while
// disabled, the right press takes its normal way). It never takes the focus and a press on it
// never moves the palette.
//
// Two ways see a left press, and exactly one of them handles it: an application-wide monitor
// that sees presses before they are delivered (installed while the surface sits inside a
// window), and then follows the drag to the release, and the surface's own mouse handling for
// a press that reaches it otherwise. The monitor never swallows an event.
class ZUVEPaletteDragSurface : public QWidget {
    Q_OBJECT
public:
    using Handler = std::function<void(QPointF)>;

    explicit ZUVEPaletteDragSurface(QWidget* parent = nullptr);
    ~ZUVEPaletteDragSurface() override;

    bool enabled = true;
    Handler onDown, onDrag, onUp, onDoubleClick, onRightClick;

    bool hasPressMonitor() const;
    bool hasDragMonitor() const;

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    class Monitor;
    struct EventStamp {
        const QEvent* event = nullptr;
        int type = 0;
        quint64 timestamp = 0;
        bool matches(const QMouseEvent* e) const;
    };

    void movedToWindow();
    void tearDownTracking();
    void monitorSaw(QObject* watched, QEvent* event);
    void ownPress(QMouseEvent* event, bool doubleClick);
    QPointF pointOf(const QMouseEvent* event) const;

    std::unique_ptr<Monitor> monitor_;
    std::unique_ptr<Monitor> dragMonitor_;
    std::optional<EventStamp> monitorDown_;
    EventStamp lastMonitored_;
    QPointF lastMonitoredAt_;
    QPointer<QWidget> lastReceiver_;
    bool monitorDriving_ = false;
    bool responderDriving_ = false;
};

}  // namespace vt
