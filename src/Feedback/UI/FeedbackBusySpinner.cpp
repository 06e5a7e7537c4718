// SPDX-License-Identifier: GPL-3.0-or-later
#include "Feedback/UI/FeedbackBusySpinner.h"

#include <QPainter>
#include <QTimer>

namespace vt {

// Draws a faint ring with a brighter arc of 100 degrees that turns 30 degrees every 80 ms, a full
// turn in about a second. The timer advances angle_ and requests a repaint; the show and hide
// events start and stop it.
FeedbackBusySpinner::FeedbackBusySpinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(16, 16);
    timer_ = new QTimer(this);
    timer_->setInterval(80);
    connect(timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void FeedbackBusySpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    painter.setPen(QPen(QColor(255, 255, 255, 50), 2));
    painter.drawEllipse(box);
    painter.setPen(QPen(QColor(235, 235, 245, 200), 2, Qt::SolidLine, Qt::RoundCap));
    // Qt measures arcs in sixteenths of a degree, counter-clockwise, so the negated angle turns
    // the arc clockwise.
    painter.drawArc(box, -angle_ * 16, 100 * 16);
}

void FeedbackBusySpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer_->start();
}

void FeedbackBusySpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_->stop();
}

}  // namespace vt
