// SPDX-License-Identifier: GPL-3.0-or-later
#include "OFX/UI/OFXValueSlider.h"

#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace vt {

// Maps a range of real numbers onto the integer positions of a Qt slider. User movement turns a
// position into value_ and emits valueEdited, while setDoubleValue goes the other way silently.
OFXValueSlider::OFXValueSlider(double minimum, double maximum, int tickMarks, QWidget* parent)
    : PBPaletteSlider(Qt::Horizontal, parent), minimum_(minimum), maximum_(maximum), tickMarks_(tickMarks) {
    if (tickMarks_ > 0) {
        // One position per whole number: a minimum of 2 with 5 marks gives 2 to 6.
        setRange(int(std::lround(minimum_)), int(std::lround(minimum_)) + tickMarks_ - 1);
        setTickPosition(QSlider::TicksBelow);
        setTickInterval(1);
        setPageStep(1);
    } else {
        setRange(0, fineSteps);
        setPageStep(fineSteps / 20);
    }
    value_ = minimum_;
    connect(this, &QSlider::valueChanged, this, [this](int position) {
        value_ = valueAt(position);
        emit valueEdited(value_, !isSliderDown());
    });
    // Repeats the last value as final, since changes during a drag were reported as not released.
    connect(this, &QSlider::sliderReleased, this, [this] { emit valueEdited(value_, true); });
}

void OFXValueSlider::setDoubleValue(double value) {
    // Blocking also stops the valueChanged handler, which would replace the exact value_ with one
    // rounded to a position.
    const QSignalBlocker quiet(this);
    value_ = value;
    setValue(positionOf(value));
}

int OFXValueSlider::positionOf(double value) const {
    if (!std::isfinite(value)) return value > 0 ? maximum() : minimum();
    // The inner clamp keeps huge values within int before the conversion.
    if (tickMarks_ > 0) return std::clamp(int(std::lround(std::clamp(value, -1e9, 1e9))), minimum(), maximum());
    const double span = maximum_ - minimum_;
    if (!(span > 0)) return 0;
    const double t = std::clamp((value - minimum_) / span, 0.0, 1.0);
    return int(std::lround(t * fineSteps));
}

double OFXValueSlider::valueAt(int position) const {
    if (tickMarks_ > 0) return double(position);
    return minimum_ + (maximum_ - minimum_) * double(position) / fineSteps;
}

}  // namespace vt
