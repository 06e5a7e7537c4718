// SPDX-License-Identifier: GPL-3.0-or-later
#include "Platform/UI/SpokeSpinner.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vt::platform {

// Paints a ring of spokes that fade with their distance behind the current phase, and animates it
// in a widget. The widget's timer advances the phase and requests a repaint, and its paint event
// passes phase and look to the painting function, which keeps no state of its own. The values here
// follow the field order of the struct.
const SpokeSpinnerLook SpokeSpinnerLook::compact{8, 100, 0, 0.45, 0.85, false, 1.0 / 8, 1.0, 0.8 / 7, 0.0};
const SpokeSpinnerLook SpokeSpinnerLook::standard{12, 80, 1, 2 / 4.2, 1.0, true, 1.0 / 11, 1.5, 1.0 / 12, 0.15};

void paintSpokeSpinner(QPainter& painter, const QRectF& box, int phase, const QColor& colour,
                       const SpokeSpinnerLook& look) {
    const double side = std::min(box.width(), box.height());
    const double radius = side / 2;
    const QPointF centre = box.center();
    QPen pen(colour, std::max(look.minPenWidth, side * look.penWidth), Qt::SolidLine, Qt::RoundCap);
    const double from = radius * look.innerRadius;
    // A round cap reaches half the pen's width past the end of its line.
    const double to = radius * look.outerRadius - (look.capInside ? pen.widthF() / 2 : 0);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < look.spokes; ++i) {
        // Steps behind the brightest spoke. Adding the spoke count keeps the dividend from going
        // negative: with 8 spokes at phase 1, spoke 7 gives (1 - 7 + 8) % 8 = 2.
        const int age = (phase - i + look.spokes) % look.spokes;
        QColor c = colour;
        // In the standard look the oldest spoke would drop to 1 - 11/12, about 0.08, so the floor
        // of 0.15 holds it visible.
        c.setAlphaF(std::max(look.minAlpha, 1.0 - look.fadeStep * age));
        pen.setColor(c);
        painter.setPen(pen);
        // Spoke 0 points up; the rest follow clockwise.
        const double angle = 2 * M_PI * i / look.spokes - M_PI / 2;
        const QPointF direction(std::cos(angle), std::sin(angle));
        painter.drawLine(centre + direction * from, centre + direction * to);
    }
    painter.restore();
}

SpokeSpinner::SpokeSpinner(int diameter, const SpokeSpinnerLook& look, QWidget* parent)
    : QWidget(parent), look_(look) {
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_.setInterval(look_.intervalMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        phase_ = (phase_ + 1) % look_.spokes;
        update();
    });
}

void SpokeSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double inset = look_.inset;
    paintSpokeSpinner(painter, QRectF(rect()).adjusted(inset, inset, -inset, -inset), phase_,
                      palette().color(QPalette::WindowText), look_);
}

void SpokeSpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The timer runs only between show and hide, so a hidden spinner causes no wake-ups; it
    // resumes at the phase it had.
    timer_.start();
}

void SpokeSpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_.stop();
}

}  // namespace vt::platform
