// SPDX-License-Identifier: GPL-3.0-or-later
#include "Panels/UI/Settings/SettingsControls.h"

#include "Panels/UI/LogPanelStyle.h"
#include "Panels/UI/Settings/SettingsStyle.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace vt::settings {

namespace {

constexpr double kStepsPerUnit = 1000;

}  // namespace

ToggleSwitch::ToggleSwitch(const QString& name, QWidget* parent) : QAbstractButton(parent) {
    setText(name);
    setAccessibleName(name);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = track.height() / 2;
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? amber() : logpanel::whiteAt(0.2));
    p.drawRoundedRect(track, radius, radius);
    const double knob = track.height() - 4;
    const double x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    p.setBrush(QColor(245, 245, 245));
    p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

ValueSlider::ValueSlider(double minimum, double maximum, QWidget* parent)
    : QSlider(Qt::Horizontal, parent), minimum_(minimum), maximum_(maximum) {
    setRange(int(std::lround(minimum * kStepsPerUnit)), int(std::lround(maximum * kStepsPerUnit)));
    setSingleStep(10);
    setPageStep(100);
    // Written while dragging, not only when the drag ends.
    setTracking(true);
    connect(this, &QSlider::valueChanged, this, [this](int) { emit realValueChanged(realValue()); });
}

double ValueSlider::realValue() const { return std::clamp(value() / kStepsPerUnit, minimum_, maximum_); }

void ValueSlider::setRealValue(double value) {
    setValue(int(std::lround(std::clamp(value, minimum_, maximum_) * kStepsPerUnit)));
}

}  // namespace vt::settings
