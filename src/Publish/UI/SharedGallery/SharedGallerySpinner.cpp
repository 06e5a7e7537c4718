// SPDX-License-Identifier: GPL-3.0-or-later
#include "Publish/UI/SharedGallery/SharedGallerySpinner.h"

#include <QPainter>

#include <cmath>

namespace vt {

// Draws a ring of fading spokes and turns it on a timer that runs only between the widget's show
// and hide events. Each tick moves phase_ on by one spoke and asks for a repaint, and paintEvent()
// hands that phase to the drawing function, which keeps no state of its own.
void SharedGallerySpinnerDrawing::paint(QPainter& painter, const QRectF& box, int phase, const QColor& colour) {
    const double side = std::min(box.width(), box.height());
    const QPointF centre = box.center();
    const double outer = side / 2, inner = side / 4.2;
    QPen pen(colour, std::max(1.5, side / 11), Qt::SolidLine, Qt::RoundCap);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < spokes; ++i) {
        // The spoke at `phase` is brightest; the ones behind it fade.
        const int age = (phase - i + spokes) % spokes;
        QColor c = colour;
        // Age 0 is opaque and age 6 half so. Age 11 would come to about 0.08 and is held at 0.15,
        // so no spoke vanishes.
        c.setAlphaF(std::max(0.15, 1.0 - age / double(spokes)));
        pen.setColor(c);
        painter.setPen(pen);
        // Spoke 0 points straight up; y grows downwards, so higher numbers run clockwise and spoke
        // 3 points right.
        const double angle = 2 * M_PI * i / spokes - M_PI / 2;
        const QPointF direction(std::cos(angle), std::sin(angle));
        // The round cap reaches half a pen width past the line's end, so the line stops that much
        // short to stay inside the box.
        painter.drawLine(centre + direction * inner, centre + direction * (outer - pen.widthF() / 2));
    }
    painter.restore();
}

SharedGallerySpinner::SharedGallerySpinner(int diameter, QWidget* parent) : QWidget(parent) {
    setFixedSize(diameter, diameter);
    // Twelve steps of 80 ms make one turn in 960 ms.
    timer_.setInterval(80);
    connect(&timer_, &QTimer::timeout, this, [this] {
        phase_ = (phase_ + 1) % SharedGallerySpinnerDrawing::spokes;
        update();
    });
}

void SharedGallerySpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    SharedGallerySpinnerDrawing::paint(painter, QRectF(rect()).adjusted(1, 1, -1, -1), phase_,
                                       palette().color(QPalette::WindowText));
}

void SharedGallerySpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    timer_.start();
}

void SharedGallerySpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    timer_.stop();
}

}  // namespace vt
