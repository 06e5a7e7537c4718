// SPDX-License-Identifier: GPL-3.0-or-later
#include "Palettes/UI/PBPaletteDisclosureTriangle.h"

#include "Palettes/UI/PaletteColors.h"
#include "Platform/Dispatch/Clock.h"

#include <QPainter>
#include <QPolygonF>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace vt {
namespace {

// Turns the triangle by asking the tween for an angle at the clock's current time, so a late timer
// tick makes the turn coarser but not longer. The timer exists only during a turn, which is also
// how isAnimating knows.
double nowSeconds() {
    return std::chrono::duration<double>(platform::Clock::current().uptime().time_since_epoch()).count();
}

}  // namespace

PBPaletteDisclosureTriangle::PBPaletteDisclosureTriangle(QWidget* parent) : QWidget(parent) {
    setFixedSize(9, 9);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PBPaletteDisclosureTriangle::setExpanded(bool expanded, bool animated) {
    const double target = expanded ? 90 : 0;
    // An animated request for the angle already aimed at lets a running turn go on. One without
    // animation passes, so it can cut a turn short.
    if (animated && target == tween_.targetAngle()) return;
    stopTimer();
    // False means there is nothing to animate, so one repaint is enough.
    if (!tween_.setExpanded(expanded, animated, nowSeconds())) {
        update();
        return;
    }
    timer_ = new QTimer(this);
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setInterval(1000 / 60);
    connect(timer_, &QTimer::timeout, this, &PBPaletteDisclosureTriangle::advanceAnimation);
    timer_->start();
}

void PBPaletteDisclosureTriangle::advanceAnimation() {
    const bool running = tween_.advance(nowSeconds());
    update();
    if (!running) stopTimer();
}

void PBPaletteDisclosureTriangle::stopTimer() {
    if (!timer_) return;
    timer_->stop();
    // Deleted later because advanceAnimation can get here from this timer's own timeout signal.
    timer_->deleteLater();
    timer_ = nullptr;
}

void PBPaletteDisclosureTriangle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double r = std::min(width(), height()) * 0.5 * 0.62;
    // Moving the origin to the centre before rotating makes the triangle turn in place. At 9 by 9,
    // r is 2.79 and the tip lies about 2.37 from the centre.
    painter.translate(QRectF(rect()).center());
    // At 0 degrees the triangle points right; turning clockwise by 90 makes it point down.
    painter.rotate(tween_.angle());
    const QPolygonF triangle({QPointF(-0.55 * r, -r), QPointF(0.85 * r, 0), QPointF(-0.55 * r, r)});
    painter.setPen(Qt::NoPen);
    painter.setBrush(paletteColors::secondaryLabel());
    painter.drawPolygon(triangle, Qt::WindingFill);
}

}  // namespace vt
