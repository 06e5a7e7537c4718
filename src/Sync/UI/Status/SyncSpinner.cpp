// SPDX-License-Identifier: GPL-3.0-or-later
#include "Sync/UI/Status/SyncSpinner.h"

#include <QPainter>

namespace vt {

namespace {
// A timer advances phase_ by one spoke every 100 ms, a full turn in 800 ms, and paintEvent() draws
// the spokes fading out behind it. The timer runs from the show event to the hide event, so a
// hidden spinner causes no repaints.
constexpr int spokes = 8;
}

SyncSpinner::SyncSpinner(int diameter, QWidget* parent) : QWidget(parent) {
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, [this] {
        phase_ = (phase_ + 1) % spokes;
        update();
    });
}

void SyncSpinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = width() / 2.0;
    p.translate(r, r);
    QColor colour = palette().color(QPalette::WindowText);
    for (int i = 0; i < spokes; ++i) {
        // Steps since spoke i was the brightest. With phase_ 2, spoke 2 has age 0 and alpha 1.0,
        // and spoke 3 has age 7 and alpha 0.2. Adding `spokes` keeps the remainder from going
        // negative.
        const int age = (phase_ - i + spokes) % spokes;
        colour.setAlphaF(1.0 - 0.8 * age / double(spokes - 1));
        p.setPen(QPen(colour, std::max(1.0, r / 4), Qt::SolidLine, Qt::RoundCap));
        p.save();
        p.rotate(360.0 * i / spokes);
        p.drawLine(QPointF(0, -r * 0.45), QPointF(0, -r * 0.85));
        p.restore();
    }
}

void SyncSpinner::showEvent(QShowEvent*) { timer_.start(); }
void SyncSpinner::hideEvent(QHideEvent*) { timer_.stop(); }

}  // namespace vt
