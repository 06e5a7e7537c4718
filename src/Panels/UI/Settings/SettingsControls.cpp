// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/UI/Settings/SettingsControls.h"

#include <algorithm>
#include <cmath>

namespace vt::settings {

namespace {

// Maps a range of real numbers onto the integer steps of a QSlider and back, clamped to the real
// limits both ways.
constexpr double kStepsPerUnit = 1000;

}  // namespace

ValueSlider::ValueSlider(double minimum, double maximum, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), minimum_(minimum), maximum_(maximum) {
    setRange(int(std::lround(minimum * kStepsPerUnit)), int(std::lround(maximum * kStepsPerUnit)));
    // In real units a single step is 0.01 and a page step 0.1.
    setSingleStep(10);
    setPageStep(100);
    // Written while dragging, not only when the drag ends.
    setTracking(true);
    connect(this, &QSlider::valueChanged, this, [this](int) { emit realValueChanged(realValue()); });
}

double ValueSlider::realValue() const { return std::clamp(value() / kStepsPerUnit, minimum_, maximum_); }

void ValueSlider::setRealValue(double value) {
    // Rounds because products can land just below a step: 1.005 * 1000 would truncate to 1004.
    setValue(int(std::lround(std::clamp(value, minimum_, maximum_) * kStepsPerUnit)));
}

}  // namespace vt::settings
